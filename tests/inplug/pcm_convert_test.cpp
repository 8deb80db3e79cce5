// The 16-bit conversion: the edge values, and the four-at-a-time form against the plain one.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "pcm_convert.h"
#include "vector_levels.h"

TEST(PcmConvert, RoundsHalvesAwayAndSaturates) {
    const struct {
        float x;
        int16_t expect;
    } cases[] = {
        {32767.4f, 32767},
        {32767.6f, 32767},
        {-32768.4f, -32768},
        {-32767.5f, -32768},
        {0.49f, 0},
        {-0.49f, 0},
        {0.5f, 1},
        {-0.5f, -1},
        {0.0f, 0},
        {-0.0f, 0},
        {1e30f, 32767},
        {-1e30f, -32768},
        {std::numeric_limits<float>::infinity(), 32767},
        {-std::numeric_limits<float>::infinity(), -32768},
        {std::numeric_limits<float>::quiet_NaN(), 32767},
        {-std::numeric_limits<float>::quiet_NaN(), -32768},
        {0.49999997f, 0},
        {-0.49999997f, 0},
        {2.5f, 3},
        {-2.5f, -3},
        {1.49999988f, 1},
        {32766.5f, 32767},
        {-32766.5f, -32767},
        {1e-40f, 0},
    };
    for (const auto &c : cases) EXPECT_EQ(pcm_from_float(c.x), c.expect) << c.x;
    constexpr size_t n = sizeof cases / sizeof cases[0];
    float in[n];
    int16_t out[n];
    for (size_t i = 0; i < n; ++i) in[i] = cases[i].x;
    pcm_from_float_block(in, out, int(n));
    for (size_t i = 0; i < n; ++i) EXPECT_EQ(out[i], cases[i].expect) << cases[i].x;
    int16_t pairs[2 * n];
    pcm_interleave_stereo(in, in, pairs, int(n)); // the NaNs too, on every path
    for (size_t i = 0; i < n; ++i) {
        EXPECT_EQ(pairs[2 * i], cases[i].expect) << cases[i].x;
        EXPECT_EQ(pairs[2 * i + 1], cases[i].expect) << cases[i].x;
    }
}

class PcmLevel : public VectorLevelTest {};

// The forms of every level against pcm_from_float, on lengths that leave rests of every size.
TEST_P(PcmLevel, FormsEqualPlainForm) {
    const pcm_forms &forms = pcm_forms_at(level());
    ASSERT_EQ(forms.level, level());
    std::mt19937 rng(7);
    std::vector<float> in(4096);
    for (int round = 0; round < 50; ++round) {
        const float scale = std::ldexp(1.0f, round % 20);
        for (float &x : in) {
            x = std::uniform_real_distribution<float>(-1.5f, 1.5f)(rng) * scale;
            if (rng() % 50 == 0) x = std::nearbyint(x) + (rng() % 2 ? 0.5f : -0.5f); // halves
        }
        const int n = int(in.size()) - round % 7; // also lengths that are not a multiple of 8
        std::vector<int16_t> block(n), plain(n), stereo(2 * n), plain_stereo(2 * n);
        forms.block(in.data(), block.data(), n);
        forms.interleave_stereo(in.data(), in.data() + 1, stereo.data(), n - 1);
        for (int i = 0; i < n; ++i) plain[i] = pcm_from_float(in[i]);
        for (int i = 0; i + 1 < n; ++i) {
            plain_stereo[2 * i] = pcm_from_float(in[i]);
            plain_stereo[2 * i + 1] = pcm_from_float(in[i + 1]);
        }
        ASSERT_EQ(block, plain) << "round " << round;
        ASSERT_EQ(stereo, plain_stereo) << "round " << round;
    }
}

INSTANTIATE_VECTOR_LEVELS(PcmLevel);

// Rounding is decided near halves: every float within 16 steps of each k + 1/2 over the whole
// output range (and just past it), through the vector forms.
TEST(PcmConvert, EveryFloatNearAHalf) {
    std::vector<float> in;
    for (int k = -32770; k <= 32770; ++k) {
        float x = float(k) + 0.5f;
        for (int step = 0; step < 16; ++step) x = std::nextafter(x, -1e9f);
        for (int step = 0; step < 33; ++step, x = std::nextafter(x, 1e9f)) in.push_back(x);
    }
    const int n = int(in.size());
    std::vector<int16_t> block(n), stereo(2 * n);
    pcm_from_float_block(in.data(), block.data(), n);
    pcm_interleave_stereo(in.data(), in.data(), stereo.data(), n);
    for (int i = 0; i < n; ++i) {
        const int16_t expect = pcm_from_float(in[i]);
        ASSERT_EQ(block[i], expect) << in[i];
        ASSERT_EQ(stereo[2 * i], expect) << in[i];
        ASSERT_EQ(stereo[2 * i + 1], expect) << in[i];
    }
}

#if AACPLUG_WIDE_VECTORS
class PcmWideStep : public VectorLevelTest {};

// The wide interleaving step of each level, on its own, against the plain conversion: the floats
// near halves, out-of-range values and infinities; a NaN stops the step where it stands.
TEST_P(PcmWideStep, EqualsPlainFormAndStopsAtNaN) {
    std::vector<float> in;
    for (int k = -32770; k <= 32770; k += 7) {
        float x = float(k) + 0.5f;
        for (int step = 0; step < 3; ++step) x = std::nextafter(x, -1e9f);
        for (int step = 0; step < 7; ++step, x = std::nextafter(x, 1e9f)) in.push_back(x);
    }
    for (float x : {1e30f, -1e30f, std::numeric_limits<float>::infinity(),
                    -std::numeric_limits<float>::infinity(), 65536.0f, -65537.5f})
        in.push_back(x);
    in.resize(in.size() & ~size_t(15));
    const bool avx2 = level() == vector_level::avx2;
    const int width = avx2 ? 8 : 16; // values per channel per step
    int (*run)(const float *, const float *, int16_t *, int) =
        avx2 ? pcm_interleave_avx2 : pcm_interleave_avx512;
    const int n = int(in.size());
    std::vector<int16_t> out(2 * size_t(n));
    ASSERT_EQ(run(in.data(), in.data() + 1, out.data(), n - 16), n - 16);
    for (int i = 0; i < n - 16; ++i) {
        ASSERT_EQ(out[2 * size_t(i)], pcm_from_float(in[size_t(i)])) << i;
        ASSERT_EQ(out[2 * size_t(i) + 1], pcm_from_float(in[size_t(i) + 1])) << i;
    }
    std::vector<float> with_nan(in.begin(), in.begin() + 64);
    with_nan[40] = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(run(with_nan.data(), with_nan.data(), out.data(), 64), 40 / width * width);
}

INSTANTIATE_VECTOR_LEVELS_OF(PcmWideStep, vector_level::avx2, vector_level::avx512);
#endif
