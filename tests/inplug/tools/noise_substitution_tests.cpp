// Noise generator, band filling and the correlated noise of a pair's second channel.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "random_layout.h"
#include "syntax/codebook_ids.h"
#include "syntax/window_info.h"
#include "tools/noise_substitution.h"
#include "vector_levels.h"

namespace {

constexpr int rate_44100 = 4;

double band_energy(const float *lines, int count) {
    double e = 0.0;
    for (int i = 0; i < count; ++i) e += double(lines[i]) * lines[i];
    return e;
}

struct noise_fixture {
    band_layouts layouts{};
    uint8_t long_groups[8] = {1};
    uint8_t short_groups[8] = {3, 8};
    noise_generator gen{};
    uint32_t pair_seeds[129] = {}; // the pair's, shared by both channels
    uint8_t codebooks[2][128] = {};
    int16_t energies[2][128] = {};
    float coefs[2][1024] = {};
    noise_fixture() { build_window_info(layouts, rate_44100); }
    void run(int slot, const window_info &info, const uint8_t *groups) {
        apply_noise_substitution(gen, pair_seeds, info, groups, codebooks[slot], energies[slot],
                                 coefs[slot]);
    }
};

TEST(NoiseGenerator, FirstValuesFromStateZero) {
    uint32_t state = 0;
    noise_lcg_step(state);
    EXPECT_EQ(int32_t(state), 1013904223);
    noise_lcg_step(state);
    EXPECT_EQ(int32_t(state), 1196435762);

    // A band of two lines holds those two values normalised to energy 1.
    uint32_t band_state = 0;
    float lines[2];
    fill_noise_band(lines, 2, band_state);
    EXPECT_EQ(band_state, state);
    const double norm = std::hypot(1013904223.0, 1196435762.0);
    EXPECT_NEAR(lines[0], 1013904223.0 / norm, 1e-6);
    EXPECT_NEAR(lines[1], 1196435762.0 / norm, 1e-6);
}

TEST(NoiseSubstitution, BandEnergyFollowsTheNoiseEnergy) {
    // Long frame: band 3 energy 0, band 10 energy 8 (energy 2^4), band 20 energy -6; band 5 is a
    // spectral band and keeps its lines.
    noise_fixture f;
    const window_info &info = f.layouts.long_info;
    const int16_t *tops = info.band_tops[0];
    f.codebooks[0][3] = f.codebooks[0][10] = f.codebooks[0][20] = NOISE_HCB;
    f.codebooks[0][5] = 1;
    f.energies[0][10] = 8;
    f.energies[0][20] = -6;
    for (int i = tops[4]; i < tops[5]; ++i) f.coefs[0][i] = 3.0f;
    f.gen.state = 12345u;
    f.run(0, info, f.long_groups);

    EXPECT_NEAR(band_energy(f.coefs[0] + tops[2], tops[3] - tops[2]), 1.0, 1e-5);
    EXPECT_NEAR(band_energy(f.coefs[0] + tops[9], tops[10] - tops[9]), 16.0, 16e-5);
    EXPECT_NEAR(band_energy(f.coefs[0] + tops[19], tops[20] - tops[19]), 0.125, 0.125e-5);
    for (int i = tops[4]; i < tops[5]; ++i) EXPECT_EQ(f.coefs[0][i], 3.0f);
    EXPECT_EQ(band_energy(f.coefs[0], tops[2]), 0.0);

    // Seeds saved at each noise band; the state advanced by one step per noise line.
    uint32_t s = 12345u;
    EXPECT_EQ(f.pair_seeds[3], s);
    for (int i = 0; i < tops[3] - tops[2]; ++i) noise_lcg_step(s);
    EXPECT_EQ(f.pair_seeds[10], s);
    for (int i = 0; i < (tops[10] - tops[9]) + (tops[20] - tops[19]); ++i) noise_lcg_step(s);
    EXPECT_EQ(f.gen.state, s);
}

TEST(NoiseSubstitution, PairedBandsInLongWindowsRepeatTheFirstChannelsNoise) {
    noise_fixture f;
    const window_info &info = f.layouts.long_info;
    const int16_t *tops = info.band_tops[0];
    f.codebooks[0][7] = NOISE_HCB;
    f.codebooks[1][7] = NOISE_HCB_PAIRED;
    f.energies[0][7] = 0;
    f.energies[1][7] = 4;                                // gain 2
    f.codebooks[0][12] = f.codebooks[1][12] = NOISE_HCB; // unpaired: independent noise
    f.gen.state = 777u;
    f.run(0, info, f.long_groups);
    const uint32_t after_first = f.gen.state;
    f.run(1, info, f.long_groups);

    for (int i = tops[6]; i < tops[7]; ++i) EXPECT_EQ(f.coefs[1][i], 2.0f * f.coefs[0][i]);
    EXPECT_NE(f.coefs[1][tops[11]], f.coefs[0][tops[11]]);
    // The paired band does not advance the process state; the second 13 band does.
    uint32_t s = after_first;
    for (int i = tops[11]; i < tops[12]; ++i) noise_lcg_step(s);
    EXPECT_EQ(f.gen.state, s);
}

TEST(NoiseSubstitution, PairedBandInAGroupContinuesFromTheLastWindowsSeed) {
    // Group 0 holds windows 0-2: the first channel's band 4 saves its seed once per window, so
    // the second channel's window 0 repeats the first channel's window 2, and windows 1 and 2
    // continue that sequence.
    noise_fixture f;
    const window_info &info = f.layouts.short_info;
    const int16_t *tops = info.band_tops[0];
    const int width = tops[4] - tops[3];
    f.codebooks[0][4] = NOISE_HCB;
    f.codebooks[1][4] = NOISE_HCB_PAIRED;
    f.run(0, info, f.short_groups);
    f.run(1, info, f.short_groups);

    float expect[3][16];
    uint32_t s = 0;
    for (int i = 0; i < 2 * width; ++i) noise_lcg_step(s); // windows 0 and 1 of channel one
    for (auto &w : expect) fill_noise_band(w, width, s);
    for (int w = 0; w < 3; ++w)
        for (int i = 0; i < width; ++i) {
            ASSERT_EQ(f.coefs[1][128 * w + tops[3] + i], expect[w][i]) << "window " << w;
        }
    EXPECT_EQ(f.coefs[0][256 + tops[3]], expect[0][0]);
    // Group 1 has no noise band.
    for (int i = 384; i < 1024; ++i) ASSERT_EQ(f.coefs[1][i], 0.0f);
}

class NoiseSubstitutionLevel : public VectorLevelTest {};

// The fast form of every level against the band-by-band one over random layouts, codebooks,
// energies (also outside the gain table) and generator states, both channels of a pair.
TEST_P(NoiseSubstitutionLevel, FastFormEqualsPlainForm) {
    const vector_level level = GetParam();
    SCOPED_TRACE(vector_level_name(level));
    std::mt19937 rng(99);
    band_layouts layouts{};
    for (int iter = 0; iter < 400; ++iter) {
        uint8_t groups[9];
        const window_info info = random_window_info(rng, layouts, groups);
        static const uint8_t books[] = {0, 1, 11, 13, 13, 13, NOISE_HCB_PAIRED, 14};
        uint8_t codebooks[2][128];
        int16_t energies[2][128];
        for (int c = 0; c < 2; ++c)
            for (int b = 0; b < 128; ++b) {
                codebooks[c][b] = books[rng() % (c == 0 ? 6 : std::size(books))];
                energies[c][b] =
                    int16_t(rng() % 8 == 0 ? int(rng() % 2400) - 1200 : int(rng() % 200) - 60);
            }
        noise_generator fast{}, plain{};
        uint32_t fast_seeds[129] = {}, plain_seeds[129] = {};
        fast.state = plain.state = uint32_t(rng());
        float fast_coefs[2][1024], plain_coefs[2][1024];
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 1024; ++i) fast_coefs[c][i] = plain_coefs[c][i] = float(i % 7);
        for (int c = 0; c < 2; ++c) {
            apply_noise_substitution_at(level, fast, fast_seeds, info, groups, codebooks[c],
                                        energies[c], fast_coefs[c]);
            apply_noise_substitution_reference(plain, plain_seeds, info, groups, codebooks[c],
                                               energies[c], plain_coefs[c]);
        }
        ASSERT_EQ(std::memcmp(fast_coefs, plain_coefs, sizeof fast_coefs), 0) << iter;
        ASSERT_EQ(fast.state, plain.state) << iter;
        ASSERT_EQ(std::memcmp(fast_seeds, plain_seeds, sizeof fast_seeds), 0) << iter;
    }
}

// The fast form of every level against the plain one on layouts the tables do not have but a
// fast form must still take: bands of any width, many of one width, one band over the frame, and
// generator states whose running energy meets a midpoint between two floats (where summing in
// float and in double may round apart).
TEST_P(NoiseSubstitutionLevel, FastFormEqualsPlainFormOnEdgeLayouts) {
    struct edge_case {
        const char *name;
        std::vector<int16_t> tops;
        uint32_t state;
    };
    std::vector<int16_t> fours, thirty_twos;
    std::vector<int16_t> hundred_fours;
    for (int b = 1; b <= 40; ++b) fours.push_back(int16_t(4 * b));
    for (int b = 1; b <= 100; ++b) hundred_fours.push_back(int16_t(4 * b));
    for (int b = 0; b <= 20; ++b) thirty_twos.push_back(int16_t(4 + 32 * b));
    const edge_case cases[] = {
        {"midpoint on line 1", {4}, 3016u},
        {"midpoint on line 2", {4}, 2348u},
        {"midpoint on line 3", {4, 8}, 10695u},
        {"midpoints in a group of eight", {4, 8, 12, 16, 20, 24, 28, 32}, 12526u},
        {"forty bands of four lines", fours, 1u},
        {"a hundred bands of four lines (past the first 64 entries)", hundred_fours, 2u},
        {"a band of 4, then twenty of 32", thirty_twos, 5u},
        {"widths 1 to 10", {1, 3, 6, 10, 15, 21, 28, 36, 45, 55}, 99u},
        {"widths 5, 6, 7 beside 4", {4, 9, 15, 22, 26, 30, 34, 38, 42}, 7u},
        {"one band over the frame", {1024}, 123u},
    };
    band_layouts layouts{};
    build_window_info(layouts, rate_44100);
    const uint8_t groups[8] = {1};
    const vector_level level = GetParam();
    for (const edge_case &c : cases) {
        SCOPED_TRACE(std::string(vector_level_name(level)) + ": " + c.name);
        window_info info = layouts.long_info;
        info.band_tops[0] = c.tops.data();
        info.bands_per_window[0] = int32_t(c.tops.size());
        uint8_t codebooks[128] = {};
        int16_t energies[128] = {};
        for (size_t b = 0; b < c.tops.size(); ++b) {
            codebooks[b] = NOISE_HCB;
            energies[b] = int16_t(int(b % 7) - 3);
        }
        noise_generator fast{}, plain{};
        fast.state = plain.state = c.state;
        uint32_t fast_seeds[129] = {}, plain_seeds[129] = {};
        float fast_coefs[1024] = {}, plain_coefs[1024] = {};
        apply_noise_substitution_at(level, fast, fast_seeds, info, groups, codebooks, energies,
                                    fast_coefs);
        apply_noise_substitution_reference(plain, plain_seeds, info, groups, codebooks, energies,
                                           plain_coefs);
        ASSERT_EQ(std::memcmp(fast_coefs, plain_coefs, sizeof fast_coefs), 0);
        ASSERT_EQ(fast.state, plain.state);
    }
}

} // namespace

INSTANTIATE_VECTOR_LEVELS(NoiseSubstitutionLevel);
