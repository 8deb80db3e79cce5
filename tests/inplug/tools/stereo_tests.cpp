// Mid/side and intensity stereo on hand-built spectra of a channel pair.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "syntax/codebook_ids.h"
#include "syntax/window_info.h"
#include "tools/intensity.h"
#include "tools/mid_side.h"
#include "vector_levels.h"

namespace {

// An index that build_window_info takes to pick the band layouts, not a rate in hertz.
constexpr int rate_44100 = 4;

// A plain value type, so a test copies it before a call and uses the copy as the untouched input
// to compute what it expects. The group arrays hold the exclusive end window of each group: {3, 8}
// means windows 0-2 and 3-7, and {1} is the single window of a long frame.
struct pair_fixture {
    band_layouts layouts{};
    uint8_t long_groups[8] = {1};
    uint8_t short_groups[8] = {3, 8}; // groups of 3 and 5 windows
    uint8_t ms_used[512] = {};
    uint8_t codebooks[128] = {}; // second channel
    int16_t scale_factors[128] = {};
    float first[1024];
    float second[1024];
    pair_fixture() {
        build_window_info(layouts, rate_44100);
        // Every value is a small multiple of 0.25, so sums and differences are exact and the tests
        // can compare with ==. The second channel is never 0 (it runs from -6.5 to 5.5), and the
        // first is never twice the second, so a mixed line always differs from an unmixed one in
        // both channels.
        for (int i = 0; i < 1024; ++i) {
            first[i] = float(i % 97) + 0.25f;
            second[i] = float(i % 13) - 6.5f;
        }
    }
    const window_info &long_info() const { return layouts.long_info; }
    const window_info &short_info() const { return layouts.short_info; }
};

int band_lo(const window_info &info, int b) {
    return b ? info.band_tops[0][b - 1] : 0;
}

// The frame driver's stereo pass for one common-window pair.
void stereo_pass(pair_fixture &f, const window_info &info, const uint8_t *groups, int mask) {
    // Mask 0 returns before the flags are read, so leftovers in ms_used have no effect.
    if (mask == 0) return;
    // Must come before the mid/side step: it clears the flags of intensity and noise bands, which
    // keeps those bands from being mixed. Mask 2 skips it, so there every flagged band is mixed,
    // whatever its codebook.
    if (mask == 1) adjust_pair_codebooks(info, groups, f.ms_used, f.codebooks);
    // The second channel is passed before the first. Both are changed in place: first becomes
    // first + second, and second becomes first - second.
    apply_mid_side(info, groups, f.ms_used, f.second, f.first);
}

TEST(CodebookAdjustment, SwapsIntensityMarksNoiseAndKeepsOthers) {
    struct entry {
        uint8_t codebook, flag, want_codebook, want_flag;
    };
    // A set flag swaps 15 and 14 and turns 13 into 113, and is cleared in doing so. Any other
    // codebook, 113 included, keeps both its value and its flag, and a clear flag changes nothing.
    const entry cases[] = {
        {15, 1, 14, 0}, {14, 1, 15, 0}, {13, 1, 113, 0}, {0, 1, 0, 1},   {1, 1, 1, 1},
        {11, 1, 11, 1}, {15, 0, 15, 0}, {14, 0, 14, 0},  {13, 0, 13, 0}, {113, 1, 113, 1},
    };
    pair_fixture f;
    // Second group of a grouped short frame: entries start after group 0's 14 bands.
    const int base = f.short_info().bands_per_window[0];
    // The ten cases have to fit into the 14 bands of group 1, or they would spill into the entries
    // that are checked to stay 0.
    for (size_t i = 0; i < std::size(cases); ++i) {
        f.codebooks[base + i] = cases[i].codebook;
        f.ms_used[base + i] = cases[i].flag;
    }
    adjust_pair_codebooks(f.short_info(), f.short_groups, f.ms_used, f.codebooks);
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(f.codebooks[base + i], cases[i].want_codebook) << "case " << i;
        EXPECT_EQ(f.ms_used[base + i], cases[i].want_flag) << "case " << i;
    }
    // Nothing beyond the two groups is touched.
    for (int i = 2 * base; i < 128; ++i) EXPECT_EQ(f.codebooks[i], 0);
}

TEST(MidSide, MaskSelectsBandsAndCodebooks) {
    // Bands: 2 flagged spectral, 5 flagged intensity (second channel all zero there), 7 unflagged,
    // 9 flagged noise. Stale flags from an earlier frame must not act under mask 0.
    for (int mask : {0, 1, 2}) {
        SCOPED_TRACE(mask);
        pair_fixture f;
        const window_info &info = f.long_info();
        if (mask == 2) {
            std::memset(f.ms_used, 1, info.bands_per_window[0]);
        } else {
            f.ms_used[2] = f.ms_used[5] = f.ms_used[9] = 1;
        }
        f.codebooks[2] = 1;
        f.codebooks[5] = 15;
        f.codebooks[7] = 1;
        f.codebooks[9] = 13;
        // With zeros here, mixing would copy the first channel into the second. Under mask 1 the
        // zeros must therefore survive, while under mask 2 the copy is the expected result (l - 0
        // = l).
        for (int i = band_lo(info, 5); i < info.band_tops[0][5]; ++i) f.second[i] = 0.0f;
        for (int i = band_lo(info, 9); i < info.band_tops[0][9]; ++i) f.second[i] = 0.0f;
        pair_fixture orig = f;

        stereo_pass(f, info, f.long_groups, mask);

        for (int b = 0; b < info.bands_per_window[0]; ++b) {
            // Under mask 1 only band 2 is left, because the codebook adjustment cleared the flags
            // of bands 5 and 9.
            const bool ms = mask == 2 || (mask == 1 && b == 2);
            for (int i = band_lo(info, b); i < info.band_tops[0][b]; ++i) {
                const float l = orig.first[i], r = orig.second[i];
                ASSERT_EQ(f.first[i], ms ? l + r : l) << "band " << b << " line " << i;
                ASSERT_EQ(f.second[i], ms ? l - r : r) << "band " << b << " line " << i;
            }
        }
        // The codebooks change under mask 1 only, since the other masks never run the adjustment.
        EXPECT_EQ(f.codebooks[5], mask == 1 ? 14 : 15);
        EXPECT_EQ(f.codebooks[9], mask == 1 ? 113 : 13);
    }
}

TEST(MidSide, GroupFlagsApplyToEveryWindowOfTheGroup) {
    pair_fixture f;
    const window_info &info = f.short_info();
    const int bands = info.bands_per_window[0];
    f.ms_used[2] = 1;         // group 0 (windows 0-2), band 2
    // Flags are stored per group, not per window: band b of group g is at g * bands + b, so this
    // one entry covers five windows.
    f.ms_used[bands + 5] = 1; // group 1 (windows 3-7), band 5
    pair_fixture orig = f;
    apply_mid_side(info, f.short_groups, f.ms_used, f.second, f.first);

    const int16_t *tops = info.band_tops[0];
    for (int w = 0; w < 8; ++w)
        for (int b = 0; b < bands; ++b) {
            const bool ms = (w < 3 && b == 2) || (w >= 3 && b == 5);
            for (int i = 128 * w + (b ? tops[b - 1] : 0); i < 128 * w + tops[b]; ++i) {
                const float l = orig.first[i], r = orig.second[i];
                ASSERT_EQ(f.first[i], ms ? l + r : l) << "window " << w << " band " << b;
                ASSERT_EQ(f.second[i], ms ? l - r : r) << "window " << w << " band " << b;
            }
        }
}

TEST(Intensity, DirectionAndPositionGiveTheScale) {
    struct entry {
        uint8_t codebook;
        int16_t position;
        float scale;
    };
    // The scale is 0.5^(position / 4), negated for codebook 14. Position -8 gives 0.5^-2 = 4,
    // hence -4 with codebook 14.
    const entry cases[] = {
        {15, 0, 1.0f},
        {14, 0, -1.0f},
        {15, 4, 0.5f},
        {15, -4, 2.0f},
        {14, 4, -0.5f},
        {14, -8, -4.0f},
        {15, 1, float(std::pow(0.5, 0.25))},
    };
    pair_fixture f;
    const window_info &info = f.long_info();
    // Seven cases fill the even bands 0 to 12. The odd bands between them show that a scaled band
    // does not spill into its neighbours.
    for (size_t i = 0; i < std::size(cases); ++i) {
        f.codebooks[2 * i] = cases[i].codebook; // odd bands keep codebook 0
        f.scale_factors[2 * i] = cases[i].position;
    }
    pair_fixture orig = f;
    apply_intensity(true, info, f.long_groups, f.codebooks, f.scale_factors, f.first, f.second);

    for (int b = 0; b < info.bands_per_window[0]; ++b)
        for (int i = band_lo(info, b); i < info.band_tops[0][b]; ++i) {
            const bool is = b % 2 == 0 && b / 2 < int(std::size(cases));
            ASSERT_EQ(f.second[i], is ? cases[b / 2].scale * orig.first[i] : orig.second[i])
                << "band " << b;
        }
    // The first channel is only the source of the scaled copy and must come out bit for bit the
    // same.
    EXPECT_EQ(std::memcmp(f.first, orig.first, sizeof f.first), 0);

    // The first channel of a pair (or a single channel) is never changed.
    pair_fixture g;
    // The intensity codebooks are in place here, so the false argument alone keeps the second
    // channel from being overwritten.
    std::memcpy(g.codebooks, f.codebooks, sizeof g.codebooks);
    pair_fixture gorig = g;
    apply_intensity(false, info, g.long_groups, g.codebooks, g.scale_factors, g.first, g.second);
    EXPECT_EQ(std::memcmp(g.second, gorig.second, sizeof g.second), 0);
}

TEST(Intensity, FlaggedBandOfTheMaskInvertsTheDirection) {
    pair_fixture f;
    const window_info &info = f.long_info();
    f.codebooks[3] = 15;
    f.ms_used[3] = 1;
    for (int i = band_lo(info, 3); i < info.band_tops[0][3]; ++i) f.second[i] = 0.0f;
    pair_fixture orig = f;
    // Has to run before apply_intensity, which reads the codebook this pass changes from 15 to 14.
    // The position stays 0, so the scale has magnitude 1 and only the sign shows the swap.
    stereo_pass(f, info, f.long_groups, 1);
    apply_intensity(true, info, f.long_groups, f.codebooks, f.scale_factors, f.first, f.second);
    for (int i = band_lo(info, 3); i < info.band_tops[0][3]; ++i) {
        EXPECT_EQ(f.first[i], orig.first[i]); // no M/S on the intensity band
        EXPECT_EQ(f.second[i], -orig.first[i]);
    }
}

TEST(Intensity, ShortWindowsReadTheirOwnPositionRow) {
    pair_fixture f;
    const window_info &info = f.short_info();
    const int bands = info.bands_per_window[0];
    f.codebooks[bands + 3] = 15; // group 1 (windows 3 to 7), band 3
    // Positions have one row per window, while codebooks have one per group. Windows 3 to 7 get 0,
    // 4, 8, 12 and 16, so each is scaled by half as much as the one before.
    for (int w = 3; w < 8; ++w) f.scale_factors[w * bands + 3] = int16_t(4 * (w - 3));
    pair_fixture orig = f;
    apply_intensity(true, info, f.short_groups, f.codebooks, f.scale_factors, f.first, f.second);

    const int16_t *tops = info.band_tops[0];
    for (int w = 0; w < 8; ++w)
        for (int i = 128 * w; i < 128 * (w + 1); ++i) {
            const int line = i - 128 * w;
            // Lines tops[2] to tops[3] - 1 are band 3. In window 5 the position is 8, so the
            // expected value is the first channel times 2^-2.
            if (w >= 3 && line >= tops[2] && line < tops[3])
                ASSERT_EQ(f.second[i], std::ldexp(orig.first[i], -(w - 3))) << "window " << w;
            else
                ASSERT_EQ(f.second[i], orig.second[i]) << "window " << w << " line " << line;
        }
}

// The sixteen-at-a-time adjustment against the band-by-band one: random codebooks (the special
// ones often) and flags over long and grouped short layouts, with the bytes past the groups'
// entries left as they were.
TEST(CodebookAdjustment, FastFormEqualsPlainForm) {
    std::mt19937 rng(8);
    pair_fixture f;
    const uint8_t groupings[][8] = {{1}, {8}, {3, 8}, {1, 2, 3, 4, 5, 6, 7, 8}, {2, 4, 8}};
    static const uint8_t books[] = {0, 1, 11, 12, 13, 14, 15, NOISE_HCB_PAIRED, 200};
    for (int iter = 0; iter < 300; ++iter) {
        const bool is_long = iter % 2 == 0;
        const window_info &info = is_long ? f.long_info() : f.short_info();
        // Odd iterations step through the four short groupings in turn: iterations 1, 3, 5 and 7
        // take entries 1, 2, 3 and 4.
        const uint8_t *groups = is_long ? groupings[0] : groupings[1 + iter / 2 % 4];
        uint8_t fast_cb[128], plain_cb[128], fast_ms[512], plain_ms[512];
        for (int b = 0; b < 128; ++b) fast_cb[b] = plain_cb[b] = books[rng() % std::size(books)];
        for (int b = 0; b < 512; ++b) fast_ms[b] = plain_ms[b] = uint8_t(rng() % 3 == 0 ? 0 : 1);
        adjust_pair_codebooks(info, groups, fast_ms, fast_cb);
        adjust_pair_codebooks_reference(info, groups, plain_ms, plain_cb);
        // The whole arrays are compared, so a write past the last group shows up too. Even eight
        // groups of 14 short bands use only 112 of the 128 codebooks.
        ASSERT_EQ(std::memcmp(fast_cb, plain_cb, sizeof fast_cb), 0) << iter;
        ASSERT_EQ(std::memcmp(fast_ms, plain_ms, sizeof fast_ms), 0) << iter;
    }
}

// The parameter is the vector level, so the test body runs once for each level instantiated at the
// end of the file.
class MidSideLevel : public VectorLevelTest {};

// The run-by-run form of every level against the band-by-band one: long and short layouts with
// several groupings, flags at random (runs of every length, none, all).
TEST_P(MidSideLevel, FastFormsEqualPlainForm) {
    std::mt19937 rng(3);
    pair_fixture f;
    const uint8_t groupings[][8] = {{1}, {8}, {3, 8}, {1, 2, 3, 4, 5, 6, 7, 8}, {2, 4, 8}};
    const vector_level level = GetParam();
    for (int iter = 0; iter < 200; ++iter) {
        const bool is_long = iter % 2 == 0;
        const window_info &info = is_long ? f.long_info() : f.short_info();
        const uint8_t *groups = is_long ? groupings[0] : groupings[1 + iter / 2 % 4];
        uint8_t flags[512] = {};
        // Sets about density quarters of the flags. Layouts repeat every 8 iterations and
        // densities every 5, so each layout meets each density within 40 iterations.
        const unsigned density = unsigned(iter % 5); // 0: none ... 4: all
        for (int b = 0; b < 128; ++b) flags[b] = uint8_t(rng() % 4 < density);
        float fast[2][1024], plain[2][1024];
        for (int i = 0; i < 1024; ++i) {
            fast[0][i] = plain[0][i] = float(i % 97) + 0.25f;
            fast[1][i] = plain[1][i] = float(rng() % 1000) - 500.5f;
        }
        apply_mid_side_at(level, info, groups, flags, fast[1], fast[0]);
        apply_mid_side_reference(info, groups, flags, plain[1], plain[0]);
        // A byte comparison is stricter than ==, as it also tells 0 from -0.
        ASSERT_EQ(std::memcmp(fast, plain, sizeof fast), 0)
            << vector_level_name(level) << " " << iter;
    }
}

// The fast form against the band-by-band one: long and short layouts with several groupings,
// random codebooks (intensity of both directions among others) and positions, also outside the
// scale table.
TEST(Intensity, FastFormEqualsPlainForm) {
    std::mt19937 rng(5);
    pair_fixture f;
    const uint8_t groupings[][8] = {{1}, {8}, {3, 8}, {1, 2, 3, 4, 5, 6, 7, 8}, {2, 4, 8}};
    static const uint8_t books[] = {0, 1, 11, 13, INTENSITY_HCB, INTENSITY_HCB2};
    for (int iter = 0; iter < 200; ++iter) {
        const bool is_long = iter % 2 == 0;
        const window_info &info = is_long ? f.long_info() : f.short_info();
        const uint8_t *groups = is_long ? groupings[0] : groupings[1 + iter / 2 % 4];
        uint8_t codebooks[128];
        int16_t positions[128];
        for (int b = 0; b < 128; ++b) {
            codebooks[b] = books[rng() % std::size(books)];
            // About one position in eight is drawn from -1200 to 1199, the rest from -100 to 155.
            positions[b] =
                int16_t(rng() % 8 == 0 ? int(rng() % 2400) - 1200 : int(rng() % 256) - 100);
        }
        float fast[1024], plain[1024];
        // Both outputs start with the same non-trivial values, so a band without an intensity
        // codebook has to keep them in both forms.
        for (int i = 0; i < 1024; ++i) fast[i] = plain[i] = float(i % 11) - 3.0f;
        apply_intensity(true, info, groups, codebooks, positions, f.first, fast);
        apply_intensity_reference(true, info, groups, codebooks, positions, f.first, plain);
        ASSERT_EQ(std::memcmp(fast, plain, sizeof fast), 0) << iter;
    }
}

} // namespace

// A TEST_P body runs only for instantiated parameters, so without this line the mid/side
// comparison would not run at any level.
INSTANTIATE_VECTOR_LEVELS(MidSideLevel);
