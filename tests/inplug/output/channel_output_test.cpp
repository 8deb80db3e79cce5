// The output stage: which decoded channels reach the two outputs for the layouts of today.
#include <gtest/gtest.h>

#include "channel_config.h"
#include "output/channel_output.h"

namespace {

struct layout_case {
    const char *what;
    int elements;  // channel elements of the frame, in order
    int ids[2];    // their ids
    int want_left; // slot heard on the left (-1: silence)
    int want_right;
};

} // namespace

TEST(ChannelOutput, LayoutsReachBothOutputs) {
    const layout_case cases[] = {
        {"no channel element", 0, {}, -1, -1},
        {"one single channel element on both", 1, {ELEMENT_SCE}, 0, 0},
        {"a channel pair", 1, {ELEMENT_CPE}, 0, 1},
        {"two single channel elements", 2, {ELEMENT_SCE, ELEMENT_SCE}, 0, 1},
    };
    static float buffers[MAX_CHANNELS][1024];
    const float *time_out[MAX_CHANNELS];
    for (int s = 0; s < MAX_CHANNELS; ++s) time_out[s] = buffers[s];
    static output_mix mix;
    for (const layout_case &c : cases) {
        SCOPED_TRACE(c.what);
        channel_config cc;
        reset_channel_config(cc);
        start_frame_map(cc);
        for (int e = 0; e < c.elements; ++e) ASSERT_GE(map_channel_element(cc, c.ids[e], e, 0), 0);
        const output_pair out = channels_to_output(time_out, cc, mix);
        EXPECT_EQ(out.left, c.want_left < 0 ? nullptr : buffers[c.want_left]);
        EXPECT_EQ(out.right, c.want_right < 0 ? nullptr : buffers[c.want_right]);
    }
}
