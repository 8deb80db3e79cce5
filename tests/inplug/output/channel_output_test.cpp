// The output stage: which decoded channels reach the two outputs, by pointer or as a mix.
#include <gtest/gtest.h>

#include <vector>

#include "output/channel_output.h"
#include "syntax/element_ids.h"

namespace {

struct layout_case {
    const char *what;
    std::vector<uint8_t> ids; // the frame's channel elements, in order
    int want_left;            // channel heard on the left unchanged; -1 silence, -2 the mix
    int want_right;
};

} // namespace

TEST(ChannelOutput, LayoutsReachBothOutputs) {
    const layout_case cases[] = {
        {"no channel element", {}, -1, -1},
        {"one single channel element on both", {ELEMENT_SCE}, 0, 0},
        {"a channel pair", {ELEMENT_CPE}, 0, 1},
        {"two single channel elements", {ELEMENT_SCE, ELEMENT_SCE}, 0, 1},
        {"3.0 is mixed", {ELEMENT_SCE, ELEMENT_CPE}, -2, -2},
        {"5.1 is mixed", {ELEMENT_SCE, ELEMENT_CPE, ELEMENT_CPE, ELEMENT_LFE}, -2, -2},
    };
    static float buffers[MAX_SOURCE_CHANNELS][MIXDOWN_SAMPLES];
    const float *time_out[MAX_SOURCE_CHANNELS];
    for (int c = 0; c < MAX_SOURCE_CHANNELS; ++c) {
        time_out[c] = buffers[c];
        for (int i = 0; i < MIXDOWN_SAMPLES; ++i) buffers[c][i] = float(c + 1);
    }
    static output_mix mix;
    for (const layout_case &c : cases) {
        SCOPED_TRACE(c.what);
        source_layout l{};
        if (!c.ids.empty()) {
            ASSERT_TRUE(layout_from_elements(c.ids.data(), int(c.ids.size()), l));
        }
        mixdown_plan plan;
        build_mixdown(l, plan);
        const output_pair out = channels_to_output(time_out, plan, mix, MIXDOWN_SAMPLES);
        auto want = [&](int w) -> const float * { return w < 0 ? nullptr : buffers[w]; };
        if (c.want_left == -2) {
            EXPECT_EQ(out.left, mix.left);
            EXPECT_EQ(out.right, mix.right);
            // Centre 1, front pair 2 and 3, surround pair 4 and 5; the LFE (6) is not heard.
            const double s = 0.70710678118654752440;
            const bool five = c.ids.size() == 4;
            const double left = five ? (s * 1 + 2 + s * 4) / (1 + 2 * s) : (s * 1 + 2) / (1 + s);
            const double right = five ? (s * 1 + 3 + s * 5) / (1 + 2 * s) : (s * 1 + 3) / (1 + s);
            EXPECT_NEAR(mix.left[MIXDOWN_SAMPLES - 1], left, 1e-5);
            EXPECT_NEAR(mix.right[0], right, 1e-5);
        } else {
            EXPECT_EQ(out.left, want(c.want_left));
            EXPECT_EQ(out.right, want(c.want_right));
        }
    }
}
