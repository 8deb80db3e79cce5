// The time stage between synthesis and the output stage: a core-only decode passes every
// channel's own samples on, and a channel made from a single channel element (parametric
// stereo) turns that element into a front pair for the mix-down.
#include <gtest/gtest.h>

#include <memory>

#include "channel_state.h"
#include "syntax/element_ids.h"
#include "time_stage.h"

TEST(TimeStage, CoreFramesPassThroughUncopied) {
    auto ch = std::make_unique<channel_state>();
    time_signals s;
    start_time_signals(s, *ch, 3);
    time_stage ts;
    reset_time_stage(ts);
    const frame_format format = core_frame_format(44100);
    const time_element sce{0, ELEMENT_SCE, 1, {0, -1}, nullptr};
    const time_element cpe{1, ELEMENT_CPE, 2, {1, 2}, nullptr};
    run_time_stage(ts, sce, *ch, format, s);
    run_time_stage(ts, cpe, *ch, format, s);
    EXPECT_EQ(s.channels, 3);
    EXPECT_EQ(s.made, 0);
    for (int c = 0; c < 3; ++c) EXPECT_EQ(s.signal[c], ch->slot[c].time_out);
}

TEST(TimeStage, AMadeChannelMakesAMonoLayoutAFrontPair) {
    const uint8_t mono[] = {ELEMENT_SCE};
    source_layout layout;
    ASSERT_TRUE(layout_from_elements(mono, 1, layout));
    auto ch = std::make_unique<channel_state>();
    time_signals s;
    start_time_signals(s, *ch, 1);
    speaker positions[MAX_TIME_SIGNALS];
    ASSERT_EQ(time_signal_positions(layout, s, positions), 1);
    EXPECT_EQ(positions[0], speaker::front_centre);

    s.made = 1;
    s.made_from[0] = 0;
    s.signal[1] = ch->made_time_out[0];
    ASSERT_EQ(time_signal_positions(layout, s, positions), 2);
    mixdown_plan plan;
    build_mixdown(positions, 2, -1, plan);
    ASSERT_TRUE(is_pass_through(plan));
    EXPECT_EQ(plan.pass_left, 0);
    EXPECT_EQ(plan.pass_right, 1);

    // A layout with every channel the mix-down takes has no room for one more.
    source_layout full;
    ASSERT_TRUE(layout_from_channel_config(7, full));
    ASSERT_EQ(full.channels, MAX_SOURCE_CHANNELS);
    start_time_signals(s, *ch, full.channels);
    s.made = 1;
    s.made_from[0] = 0;
    ASSERT_EQ(time_signal_positions(full, s, positions), MAX_SOURCE_CHANNELS);
    EXPECT_EQ(positions[0], full.position[0]);
}
