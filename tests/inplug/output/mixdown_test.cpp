// Mix-down plans of source layouts (their weights, pass-through and names) and the mix-down
// kernel.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "output/mixdown.h"
#include "pcm_convert.h"
#include "program_configs.h"
#include "vector_levels.h"

namespace {

constexpr double S = 0.70710678118654752440; // 1/sqrt(2)
using P = speaker;

// One expected layout. The vectors positions, left and right run in parallel, one entry per
// channel in layout order, and the tests index all three by the size of positions, so a row with
// vectors of unequal length would be read past its end.
struct layout_case {
    const char *name;
    int configuration;  // 1..7, or 0 for the program configuration below
    program_config pce; // used when configuration is 0
    const char *description;
    std::vector<P> positions;
    // Each side is later divided by its own sum. For c5_0 the left gains add up to S + 1 + S =
    // 2.4142, so the centre and back left get 0.7071 / 2.4142 = 0.2929 each and the front left
    // 0.4142.
    std::vector<double> left, right; // gains before normalisation
    // Index of the source channel that an output passes on unchanged. Mono has 0 on both sides,
    // because its only gain S divided by the sum S is exactly 1. In this table the two are either
    // both -1 or both an index, and the kernel test relies on that.
    int pass_left, pass_right;       // -1 for a mix
};

// The table behind the parameterised suite and behind the loops of the kernel and fused-conversion
// tests, so a row added here is checked by all of them. Every row needs at least one nonzero gain
// on each side, since the weights test divides by the sums.
std::vector<layout_case> layout_cases() {
    // Index 2 gives 0.5 * 0.7071 = 0.3536 for a surround pair, and a lone back centre takes that
    // times S again, 0.25, as pce_matrix_2_back_centre expects.
    const double A1 = 0.5, A2 = 0.5 * S; // surround gains of matrix_mixdown_idx 1 and 2
    return {
        {"mono", 1, {}, "mono", {P::front_centre}, {S}, {S}, 0, 0},
        {"stereo", 2, {}, "stereo", {P::front_left, P::front_right}, {1, 0}, {0, 1}, 0, 1},
        {"c3_0",
         3,
         {},
         "3.0",
         {P::front_centre, P::front_left, P::front_right},
         {S, 1, 0},
         {S, 0, 1},
         -1,
         -1},
        {"c4_0",
         4,
         {},
         "4.0",
         {P::front_centre, P::front_left, P::front_right, P::back_centre},
         {S, 1, 0, 0.5},
         {S, 0, 1, 0.5},
         -1,
         -1},
        {"c5_0",
         5,
         {},
         "5.0",
         {P::front_centre, P::front_left, P::front_right, P::back_left, P::back_right},
         {S, 1, 0, S, 0},
         {S, 0, 1, 0, S},
         -1,
         -1},
        {"c5_1",
         6,
         {},
         "5.1",
         {P::front_centre, P::front_left, P::front_right, P::back_left, P::back_right, P::lfe},
         {S, 1, 0, S, 0, 0},
         {S, 0, 1, 0, S, 0},
         -1,
         -1},
        {"c7_1",
         7,
         {},
         "7.1",
         {P::front_centre, P::front_left, P::front_right, P::front_left, P::front_right,
          P::back_left, P::back_right, P::lfe},
         {S, 1, 0, 1, 0, S, 0, 0},
         {S, 0, 1, 0, 1, 0, S, 0},
         -1,
         -1},
        {"pce_stereo_pair",
         0,
         make_pce({CPE0}),
         "stereo",
         {P::front_left, P::front_right},
         {1, 0},
         {0, 1},
         0,
         1},
        // Two front singles are a left and a right channel, as without a configuration.
        {"pce_two_singles",
         0,
         make_pce({SCE0, SCE1}),
         "stereo",
         {P::front_left, P::front_right},
         {1, 0},
         {0, 1},
         0,
         1},
        {"pce_three_singles",
         0,
         make_pce({SCE0, SCE1, SCE2}),
         "3.0 (3/0/0)",
         {P::front_centre, P::front_left, P::front_right},
         {S, 1, 0},
         {S, 0, 1},
         -1,
         -1},
        {"pce_quad",
         0,
         make_pce({CPE0}, {}, {CPE1}),
         "4.0 (2/0/2)",
         {P::front_left, P::front_right, P::back_left, P::back_right},
         {1, 0, S, 0},
         {0, 1, 0, S},
         -1,
         -1},
        // The centre of a front list is its first single, that of a back list its last.
        {"pce_hexagonal",
         0,
         make_pce({CPE0, SCE0}, {}, {CPE1, SCE1}),
         "6.0 (3/0/3)",
         {P::front_left, P::front_right, P::front_centre, P::back_left, P::back_right,
          P::back_centre},
         {1, 0, S, S, 0, 0.5},
         {0, 1, S, 0, S, 0.5},
         -1,
         -1},
        {"pce_back_singles",
         0,
         make_pce({CPE0}, {}, {SCE0, SCE1, SCE2}),
         "5.0 (2/0/3)",
         {P::front_left, P::front_right, P::back_left, P::back_right, P::back_centre},
         {1, 0, S, 0, 0.5},
         {0, 1, 0, S, 0.5},
         -1,
         -1},
        {"pce_side_centre_and_back",
         0,
         make_pce({CPE0, SCE0}, {SCE1}, {CPE1, SCE2}),
         "7.0 (3/1/3)",
         {P::front_left, P::front_right, P::front_centre, P::side_centre, P::back_left,
          P::back_right, P::back_centre},
         {1, 0, S, 0.5, S, 0, 0.5},
         {0, 1, S, 0.5, 0, S, 0.5},
         -1,
         -1},
        {"pce_side_pair_lfe",
         0,
         make_pce({SCE0, CPE0}, {CPE1}, {}, {0}),
         "5.1 (3/2/0)",
         {P::front_centre, P::front_left, P::front_right, P::side_left, P::side_right, P::lfe},
         {S, 1, 0, S, 0, 0},
         {S, 0, 1, 0, S, 0},
         -1,
         -1},
        // matrix_mixdown_idx: the surround gain, and a surround centre's over sqrt(2).
        {"pce_matrix_0",
         0,
         make_pce({SCE0, CPE0}, {}, {CPE1}, {}, 0),
         "5.0 (3/0/2)",
         {P::front_centre, P::front_left, P::front_right, P::back_left, P::back_right},
         {S, 1, 0, S, 0},
         {S, 0, 1, 0, S},
         -1,
         -1},
        {"pce_matrix_1",
         0,
         make_pce({SCE0, CPE0}, {}, {CPE1}, {}, 1),
         "5.0 (3/0/2)",
         {P::front_centre, P::front_left, P::front_right, P::back_left, P::back_right},
         {S, 1, 0, A1, 0},
         {S, 0, 1, 0, A1},
         -1,
         -1},
        {"pce_matrix_2_back_centre",
         0,
         make_pce({SCE0, CPE0}, {}, {SCE1}, {}, 2),
         "4.0 (3/0/1)",
         {P::front_centre, P::front_left, P::front_right, P::back_centre},
         {S, 1, 0, A2 * S},
         {S, 0, 1, A2 * S},
         -1,
         -1},
        // Index 3 drops the surround channels: a lone front pair then passes unchanged.
        {"pce_matrix_3",
         0,
         make_pce({CPE0}, {}, {CPE1}, {}, 3),
         "4.0 (2/0/2)",
         {P::front_left, P::front_right, P::back_left, P::back_right},
         {1, 0, 0, 0},
         {0, 1, 0, 0},
         0,
         1},
    };
}

// Builds the source layout of a row, from the channel configuration when that is nonzero and from
// the program configuration otherwise.
source_layout layout_of(const layout_case &c) {
    source_layout l{};
    const bool ok = c.configuration ? layout_from_channel_config(c.configuration, l)
                                    : layout_from_program_config(c.pce, l);
    // EXPECT rather than ASSERT, because gtest's fatal assertions can only be used in functions
    // returning void. A failed build is therefore reported here while the calling test carries on
    // with the layout it gets.
    EXPECT_TRUE(ok) << c.name;
    return l;
}

// Carries one row of the table as its parameter and needs no set-up of its own.
class Layouts : public testing::TestWithParam<layout_case> {};

// Names the test instances. gtest wants unique names of letters, digits and underscores, which the
// description cannot give: "5.0 (3/0/2)" has other characters and occurs in two rows.
std::string case_name(const testing::TestParamInfo<layout_case> &info) {
    return info.param.name;
}

} // namespace

TEST_P(Layouts, PositionsWeightsAndName) {
    const layout_case &c = GetParam();
    const source_layout l = layout_of(c);
    // Fatal, since the loops below index the layout and the plan by the number of expected
    // positions.
    ASSERT_EQ(l.channels, int(c.positions.size()));
    double left_sum = 0, right_sum = 0;
    for (size_t i = 0; i < c.positions.size(); ++i) {
        // The casts give gtest plain numbers to print when a position differs.
        EXPECT_EQ(int(l.position[i]), int(c.positions[i])) << "channel " << i;
        left_sum += c.left[i];
        right_sum += c.right[i];
    }
    mixdown_plan plan;
    build_mixdown(l, plan);
    for (size_t i = 0; i < c.positions.size(); ++i) {
        // The expected weight is the gain over the sum of its side. In pce_hexagonal the left sum
        // is 1 + S + S + 0.5 = 2.9142, so the front left channel gets 0.3431 and the back centre
        // 0.1716.
        EXPECT_NEAR(plan.left_weight[i], c.left[i] / left_sum, 1e-7) << "left of " << i;
        EXPECT_NEAR(plan.right_weight[i], c.right[i] / right_sum, 1e-7) << "right of " << i;
    }
    EXPECT_EQ(plan.pass_left, c.pass_left);
    EXPECT_EQ(plan.pass_right, c.pass_right);
    // A channel counts as heard as soon as one side gives it a gain. The LFE of c5_1 and the back
    // pair of pce_matrix_3 have zero on both sides and must be reported as not heard.
    for (size_t i = 0; i < c.positions.size(); ++i)
        EXPECT_EQ(channel_heard(plan, int(i)), c.left[i] != 0 || c.right[i] != 0) << i;
    char text[32];
    describe_layout(l, text, sizeof text);
    EXPECT_STREQ(text, c.description);
}

INSTANTIATE_TEST_SUITE_P(Mixdown, Layouts, testing::ValuesIn(layout_cases()), case_name);

// Checks properties that must hold for whatever configuration is accepted, instead of fixed
// expectations. The generator's seed is constant, so each run draws the same 3000 configurations
// and a failure can be repeated.
TEST(Mixdown, RandomProgramConfigurationsGiveConsistentLayouts) {
    std::mt19937 rng(16);
    int built = 0;
    for (int round = 0; round < 3000; ++round) {
        program_config p{};
        // Pointers into p itself, so the one loop fills the front, side and back lists in place
        // with 0 to 4 elements each.
        element_list *lists[] = {&p.front, &p.side, &p.back};
        for (element_list *l : lists) {
            l->count = int32_t(rng() % 5);
            for (int i = 0; i < l->count; ++i) {
                l->flag[i] = int32_t(rng() % 2);
                // Tags are drawn independently, so two elements of one kind can end up with the
                // same tag. The lookup by id and tag further down can return just one first
                // channel, so it holds only if such a configuration is refused.
                l->tag[i] = int32_t(rng() % 16);
            }
        }
        p.lfe.count = int32_t(rng() % 2);
        p.lfe.tag[0] = int32_t(rng() % 16);
        p.matrix_mixdown_present = int32_t(rng() % 2);
        p.matrix_mixdown_idx = int32_t(rng() % 4);
        source_layout l;
        // A refused configuration is no failure; it is skipped, and built counts the others.
        if (!layout_from_program_config(p, l)) continue;
        ++built;
        ASSERT_GE(l.channels, 1);
        ASSERT_LE(l.channels, MAX_SOURCE_CHANNELS);
        // The first channel expected of the next element. Elements must follow each other without
        // gaps or overlaps: a single, a pair and a single start at channels 0, 1 and 3, and the
        // layout then has 4 channels.
        int next = 0;
        for (int e = 0; e < l.elements; ++e) {
            const layout_element &el = l.element[e];
            ASSERT_EQ(el.first_channel, next);
            next += el.id == 1 ? 2 : 1;
            // Looking an element up by its id and tag must lead back to the same first channel,
            // whatever its place in the order.
            EXPECT_EQ(layout_channel_of(l, 0, el.id, el.tag), el.first_channel);
        }
        ASSERT_EQ(next, l.channels);
        mixdown_plan plan;
        build_mixdown(l, plan);
        // Weights are summed per side over all channels, including those with weight zero.
        double left = 0, right = 0;
        for (int c = 0; c < l.channels; ++c) {
            left += plan.left_weight[c];
            right += plan.right_weight[c];
        }
        // Every side is fed at unity in all, or (only LFE, or surround at gain 0) not at all.
        EXPECT_TRUE(std::fabs(left - 1) < 1e-6 || left == 0) << left;
        EXPECT_TRUE(std::fabs(right - 1) < 1e-6 || right == 0) << right;
    }
    // Keeps the test from passing on nothing: if nearly all configurations were refused, the
    // checks in the loop would hardly run.
    EXPECT_GT(built, 500);
}

// Without a configuration, the layout follows from the sequence of element ids, where 1 is a pair
// and 3 the LFE. Order counts as well as number: {0, 1} is 3.0, while {1, 0} is refused though it
// holds the same three channels. Likewise {0, 1, 1, 1} is refused without its final LFE.
TEST(Mixdown, LayoutsFromTheElementsOfAFrame) {
    struct {
        std::vector<uint8_t> ids;
        bool ok;
        const char *description;
    } cases[] = {
        {{0}, true, "mono"},
        {{1}, true, "stereo"},
        {{0, 0}, true, "stereo"},
        {{0, 1}, true, "3.0"},
        {{0, 1, 0}, true, "4.0"},
        {{0, 1, 1}, true, "5.0"},
        {{0, 1, 1, 3}, true, "5.1"},
        {{0, 1, 1, 1, 3}, true, "7.1"},
        {{}, false, ""},
        {{1, 0}, false, ""},
        {{3}, false, ""},
        {{1, 1}, false, ""},
        {{0, 0, 0}, false, ""},
        {{0, 1, 1, 1}, false, ""},
    };
    for (const auto &c : cases) {
        // Declared without an initial value and read only after a successful build; the loop moves
        // on when the elements are refused.
        source_layout l;
        const bool ok = layout_from_elements(c.ids.data(), int(c.ids.size()), l);
        // Fatal, so that a list accepted by mistake, or refused by mistake, ends the test before
        // its layout is described.
        ASSERT_EQ(ok, c.ok) << c.ids.size() << " elements";
        if (!ok) continue;
        char text[32];
        describe_layout(l, text, sizeof text);
        EXPECT_STREQ(text, c.description);
    }
    // Two singles: left and right, a pass-through like a pair.
    const uint8_t two[] = {0, 0};
    source_layout l;
    ASSERT_TRUE(layout_from_elements(two, 2, l));
    mixdown_plan plan;
    build_mixdown(l, plan);
    EXPECT_EQ(plan.pass_left, 0);
    EXPECT_EQ(plan.pass_right, 1);
    // The same elements give the same layout as the configuration.
    const uint8_t five_one[] = {0, 1, 1, 3};
    source_layout from_elements, from_config;
    ASSERT_TRUE(layout_from_elements(five_one, 4, from_elements));
    ASSERT_TRUE(layout_from_channel_config(6, from_config));
    EXPECT_TRUE(same_layout(from_elements, from_config));
    // Here l still holds the layout of the two singles, which gives same_layout a case it must
    // tell apart.
    EXPECT_FALSE(same_layout(from_elements, l));
}

namespace {

// Noise for n channels together with the pointer array that the mixing functions take. The
// pointers lead into data, so its vectors must keep their size and outlive each use of ptr.
struct frame_channels {
    std::vector<std::vector<float>> data;
    // Entries from n on stay null, so a kernel that reads a channel the layout does not have meets
    // a null pointer instead of plausible samples.
    const float *ptr[MAX_SOURCE_CHANNELS] = {};
    explicit frame_channels(int n, unsigned seed) : data(size_t(n)) {
        std::mt19937 rng(seed);
        // Samples span the range of 16-bit values, held as floats.
        std::uniform_real_distribution<float> u(-32768.0f, 32767.0f);
        for (int c = 0; c < n; ++c) {
            // The resize comes before data() is taken below, because resizing may move the
            // storage.
            data[size_t(c)].resize(MIXDOWN_SAMPLES);
            for (float &x : data[size_t(c)]) x = u(rng);
            ptr[c] = data[size_t(c)].data();
        }
    }
};

} // namespace

// Runs the kernel and its plain form on the same noise, with another seed for each layout so that
// the inputs differ between rows yet stay the same from run to run.
TEST(Mixdown, KernelEqualsPlainFormForEveryLayout) {
    unsigned seed = 1;
    for (const layout_case &c : layout_cases()) {
        const source_layout l = layout_of(c);
        mixdown_plan plan;
        build_mixdown(l, plan);
        frame_channels in(l.channels, seed++);
        std::vector<float> fl(MIXDOWN_SAMPLES), fr(MIXDOWN_SAMPLES), pl(MIXDOWN_SAMPLES),
            pr(MIXDOWN_SAMPLES);
        mix_down(plan, in.ptr, fl.data(), fr.data(), MIXDOWN_SAMPLES);
        mix_down_plain(plan, in.ptr, pl.data(), pr.data(), MIXDOWN_SAMPLES);
        for (int i = 0; i < MIXDOWN_SAMPLES; ++i) {
            // Exact equality, with no tolerance: a kernel that adds the channels in another order
            // may round differently and fail here.
            ASSERT_EQ(fl[size_t(i)], pl[size_t(i)]) << c.name << " left " << i;
            ASSERT_EQ(fr[size_t(i)], pr[size_t(i)]) << c.name << " right " << i;
        }
        // One check covers both sides, as the table never has a pass-through on one side alone.
        // The output must then be a byte copy of the source channel; for mono both outputs copy
        // channel 0.
        if (c.pass_left >= 0) {
            EXPECT_EQ(std::memcmp(fl.data(), in.ptr[c.pass_left], sizeof(float) * fl.size()), 0)
                << c.name;
            EXPECT_EQ(std::memcmp(fr.data(), in.ptr[c.pass_right], sizeof(float) * fr.size()), 0)
                << c.name;
        }
    }
}

// Computes the expected 5.1 mix directly in doubles, independently of the plan and of the plain
// kernel.
TEST(Mixdown, FiveOneIsTheNormalisedSumOfItsFeeds) {
    source_layout l;
    ASSERT_TRUE(layout_from_channel_config(6, l)); // C, L, R, Ls, Rs, LFE
    mixdown_plan plan;
    build_mixdown(l, plan);
    frame_channels in(6, 7);
    std::vector<float> left(MIXDOWN_SAMPLES), right(MIXDOWN_SAMPLES);
    mix_down(plan, in.ptr, left.data(), right.data(), MIXDOWN_SAMPLES);
    for (int i = 0; i < MIXDOWN_SAMPLES; ++i) {
        const double c = in.ptr[0][i], L = in.ptr[1][i], R = in.ptr[2][i], ls = in.ptr[3][i],
                     rs = in.ptr[4][i];
        // The feeds weigh 0.4142 for the front channel and 0.2929 each for centre and surround,
        // which add up to 1. The LFE, channel 5, is absent from the sum. The tolerance of 0.01
        // leaves room for float rounding, whose step is about 0.002 just below 32768.
        EXPECT_NEAR(left[size_t(i)], (L + S * c + S * ls) / (1 + 2 * S), 0.01) << i;
        EXPECT_NEAR(right[size_t(i)], (R + S * c + S * rs) / (1 + 2 * S), 0.01) << i;
    }
    // Every input at full scale stays at full scale.
    std::vector<std::vector<float>> full(6, std::vector<float>(MIXDOWN_SAMPLES, -32768.0f));
    const float *ptr[6];
    for (int c = 0; c < 6; ++c) ptr[c] = full[size_t(c)].data();
    mix_down(plan, ptr, left.data(), right.data(), MIXDOWN_SAMPLES);
    // With weights that add up to 1, six channels at -32768 mix to -32768 and not beyond, the LFE
    // adding nothing.
    EXPECT_NEAR(left[0], -32768.0f, 0.02f);
    EXPECT_NEAR(right[0], -32768.0f, 0.02f);
}

TEST(Mixdown, PassThroughInPlaceAndSilentOutputs) {
    source_layout l;
    ASSERT_TRUE(layout_from_channel_config(2, l));
    mixdown_plan plan;
    build_mixdown(l, plan);
    frame_channels in(2, 3);
    // Copies, taken before the call, because the channel buffers are about to serve as outputs
    // too.
    const std::vector<float> before_left = in.data[0], before_right = in.data[1];
    // The channel buffers themselves as the outputs: nothing moves.
    mix_down(plan, in.ptr, in.data[0].data(), in.data[1].data(), MIXDOWN_SAMPLES);
    EXPECT_EQ(in.data[0], before_left);
    EXPECT_EQ(in.data[1], before_right);

    // A layout of an LFE channel only feeds nothing: both outputs are silent.
    program_config p = make_pce({}, {}, {}, {0});
    ASSERT_TRUE(layout_from_program_config(p, l));
    build_mixdown(l, plan);
    // No weight is nonzero here, so there is no source channel to pass on, and silence has to be
    // written by the mixing path.
    EXPECT_FALSE(is_pass_through(plan));
    // Filled with 1 so that the zeros expected below prove the outputs were written and not merely
    // left alone.
    std::vector<float> left(MIXDOWN_SAMPLES, 1.0f), right(MIXDOWN_SAMPLES, 1.0f);
    frame_channels lfe(1, 4);
    mix_down(plan, lfe.ptr, left.data(), right.data(), MIXDOWN_SAMPLES);
    EXPECT_EQ(left, std::vector<float>(MIXDOWN_SAMPLES, 0.0f));
    EXPECT_EQ(right, std::vector<float>(MIXDOWN_SAMPLES, 0.0f));
}

// Adds nothing to the base; it gives these tests a suite name of their own to be instantiated per
// vector level.
class MixdownPcmLevel : public VectorLevelTest {};

// The fused mix and conversion of each level against the mix (which equals the plain form, above)
// followed by the plain conversion, on every layout: values past full scale, exact halves and
// NaNs of both signs in the channels that are heard (the plain form's zero weights would carry a
// NaN to the other output).
TEST_P(MixdownPcmLevel, FusedFormEqualsPlainMixThenConversion) {
    const mix_down_pcm_fn fused = mix_down_pcm_at(level());
    const float nan = std::numeric_limits<float>::quiet_NaN();
    unsigned seed = 11;
    for (const layout_case &c : layout_cases()) {
        const source_layout l = layout_of(c);
        mixdown_plan plan;
        build_mixdown(l, plan);
        frame_channels in(l.channels, seed++);
        for (int ch = 0; ch < l.channels; ++ch) {
            std::vector<float> &d = in.data[size_t(ch)];
            // Tripling every fifth sample takes values up to about 98304 in size, so the
            // conversion has to saturate.
            for (int i = 0; i < MIXDOWN_SAMPLES; i += 5) d[size_t(i)] *= 3.0f;
            // The remainder less 99.5 is an exact half, such as -97.5 at i = 2. It runs after the
            // tripling and wins where both meet, as at i = 20. In pass-through layouts these
            // halves reach the rounding unchanged.
            for (int i = 2; i < MIXDOWN_SAMPLES; i += 9) d[size_t(i)] = float(i % 200) - 99.5f;
            if (!channel_heard(plan, ch)) continue;
            // The places depend on the channel (102 and 523 for channel 2), so no sample mixes two
            // NaNs. That keeps the sign of the result tied to one input, and the sign matters: the
            // conversion turns a positive NaN into 32767 and a negative one into -32768.
            d[size_t(100 + ch)] = nan;
            d[size_t(517 + 3 * ch)] = -nan;
        }
        // A core frame's samples, and a frame of twice as many; nothing is written past them.
        for (const int samples : {int(CORE_FRAME_SAMPLES), MIXDOWN_SAMPLES}) {
            std::vector<float> left(MIXDOWN_SAMPLES), right(MIXDOWN_SAMPLES);
            mix_down(plan, in.ptr, left.data(), right.data(), samples);
            // Both buffers start at 7 over their full length. In the shorter run the entries from
            // 2 * samples on must still be 7 in got, so a write past the end shows up in the
            // comparison.
            std::vector<int16_t> want(2 * MIXDOWN_SAMPLES, 7), got(2 * MIXDOWN_SAMPLES, 7);
            pcm_interleave_stereo_plain(left.data(), right.data(), want.data(), samples);
            fused(plan, in.ptr, got.data(), samples);
            ASSERT_EQ(got, want) << c.name << ", " << samples << " samples";
        }
    }
}

INSTANTIATE_VECTOR_LEVELS(MixdownPcmLevel);
