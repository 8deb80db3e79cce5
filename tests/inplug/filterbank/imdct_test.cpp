#include "filterbank/float_rules.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "filterbank/imdct.h"
#include "filterbank/transform_reference.h"
#include "reference_transforms.h"
#include "vector_levels.h"

namespace {

// The transforms' work areas, as a decoder owns them.
transform_scratch scratch;

std::vector<double> widen(const float *p, int count) {
    return std::vector<double>(p, p + count);
}

class TransformSize : public ::testing::TestWithParam<int> {};

TEST_P(TransformSize, ImdctMatchesDirectSum) {
    const int n = GetParam();
    for (unsigned seed : {1u, 2u, 3u}) {
        std::vector<float> buf = fbtest::random_floats(n, seed + n, 1000.0f);
        const std::vector<double> ref = fbtest::direct_imdct(widen(buf.data(), n / 2), n);
        imdct(scratch, buf.data(), n);
        EXPECT_GT(fbtest::snr_db(ref, buf.data()), 115.0) << "seed " << seed;
    }
}

TEST_P(TransformSize, MdctMatchesDirectSumWithNegatedMirror) {
    const int n = GetParam();
    for (unsigned seed : {4u, 5u, 6u}) {
        std::vector<float> buf = fbtest::random_floats(n, seed + n, 1000.0f);
        const std::vector<double> ref = fbtest::direct_mdct(widen(buf.data(), n), n);
        mdct(scratch, buf.data(), n);
        EXPECT_GT(fbtest::snr_db(ref, buf.data()), 115.0) << "seed " << seed;
        for (int k = 0; k < n / 2; ++k) ASSERT_EQ(buf[n - 1 - k], -buf[k]) << k;
    }
}

// A single unit coefficient gives the scaled cosine (2/N) cos(2pi/N (n + n0)(k + 1/2)), to a few
// parts in a million (the running rotation of the twiddles drifts by about that much).
TEST_P(TransformSize, UnitCoefficientGivesScaledCosine) {
    const int n = GetParam();
    const std::vector<double> cosines = fbtest::mdct_cosines(n);
    for (int k : {0, 1, 7, n / 4, n / 2 - 1}) {
        std::vector<float> buf(n, 0.0f);
        buf[k] = 1.0f;
        imdct(scratch, buf.data(), n);
        for (int m = 0; m < n; ++m)
            ASSERT_NEAR(buf[m], 2.0 / n * cosines[fbtest::mdct_angle(n, m, k)], 4e-6 * 2.0 / n)
                << "k " << k << " n " << m;
    }
}

TEST_P(TransformSize, ImdctIgnoresUpperHalfOfInput) {
    const int n = GetParam();
    std::vector<float> a = fbtest::random_floats(n, 40 + n);
    std::vector<float> b = a;
    std::fill(b.begin() + n / 2, b.end(), 12345.0f);
    imdct(scratch, a.data(), n);
    imdct(scratch, b.data(), n);
    EXPECT_EQ(a, b);
}

// The table-driven transforms give exactly the floats of the plain running-rotation forms.
TEST_P(TransformSize, FastFormsEqualPlainForms) {
    const int n = GetParam();
    const std::vector<float> in = fbtest::random_floats(n, 60 + n, 30000.0f);
    std::vector<float> fast = in, plain = in;
    imdct(scratch, fast.data(), n);
    imdct_reference(plain.data(), n);
    EXPECT_EQ(fast, plain);
    fast = in;
    plain = in;
    mdct(scratch, fast.data(), n);
    mdct_reference(plain.data(), n);
    EXPECT_EQ(fast, plain);
}

INSTANTIATE_TEST_SUITE_P(Sizes, TransformSize, ::testing::Values(2048, 256));

} // namespace

namespace {

class ImdctLevel : public VectorLevelTest {};

// The forms of every level give exactly the floats of the plain running-rotation forms.
TEST_P(ImdctLevel, FormsEqualPlainForm) {
    const imdct_forms &forms = imdct_forms_at(level());
    ASSERT_EQ(forms.level, level());
    std::mt19937 rng(99);
    std::uniform_real_distribution<float> d(-30000.0f, 30000.0f);
    for (int n : {2048, 256}) {
        for (int round = 0; round < 20; ++round) {
            std::vector<float> coefs(n / 2), plain(n, 0.0f);
            for (float &c : coefs) c = d(rng) * (round % 3 == 0 ? 1e-3f : 1.0f);
            std::copy(coefs.begin(), coefs.end(), plain.begin());
            imdct_reference(plain.data(), n);
            std::vector<float> out(n);
            forms.into(scratch, coefs.data(), out.data(), n);
            ASSERT_EQ(out, plain) << "imdct, n " << n << " round " << round;
        }
        const std::vector<float> block = fbtest::random_floats(n, 30 + n, 30000.0f);
        std::vector<float> fast = block, plain = block;
        forms.mdct(scratch, fast.data(), n);
        mdct_reference(plain.data(), n);
        ASSERT_EQ(fast, plain) << "mdct, n " << n;
    }
}

INSTANTIATE_VECTOR_LEVELS(ImdctLevel);

class ImdctWindowLevel : public VectorLevelTest {};

// The eight short windows transformed (all eight at once with AVX2, four at a time with AVX-512),
// windowed and overlap-added as the post-twiddles make them, give exactly the floats of the plain
// form followed by the plain window step, zeros with their signs: frame samples 448..1023 in out,
// the later ones in the new overlap, nothing else written. The plain level has no such form (the
// long window's is checked with the synthesis).
TEST_P(ImdctWindowLevel, ShortWindowStepEqualsPlainForm) {
    const imdct_forms &forms = imdct_forms_at(level());
    ASSERT_NE(forms.short_windows, nullptr);
    for (unsigned seed : {1u, 2u, 3u}) {
        const std::vector<float> coefs = fbtest::random_floats(1024, 90 + seed, 30000.0f);
        const std::vector<float> first_left = fbtest::random_floats(128, 95 + seed, 1.0f);
        const std::vector<float> half = fbtest::random_floats(128, 99 + seed, 1.0f);
        std::vector<float> overlap = fbtest::random_floats(1024, 103 + seed, 100.0f);
        for (size_t i = 448; i < 576; i += 3) overlap[i] = i % 2 ? -0.0f : 0.0f;
        std::vector<float> out = fbtest::random_floats(1024, 107 + seed, 100.0f);
        // The plain windows over frame samples 448..1599.
        std::vector<float> run(1152);
        std::copy(overlap.begin() + 448, overlap.begin() + 576, run.begin());
        for (int w = 0; w < 8; ++w) {
            std::vector<float> y(256, 0.0f);
            std::copy(coefs.begin() + 128 * w, coefs.begin() + 128 * w + 128, y.begin());
            imdct_reference(y.data(), 256);
            const float *left = w == 0 ? first_left.data() : half.data();
            float *o = run.data() + 128 * w;
            for (int i = 0; i < 128; ++i) o[i] = o[i] + y[i] * left[i];
            for (int i = 0; i < 128; ++i) o[128 + i] = y[128 + i] * half[127 - i];
        }
        std::vector<float> plain_out = out, plain_overlap = overlap;
        std::copy(run.begin(), run.begin() + 576, plain_out.begin() + 448);
        std::copy(run.begin() + 576, run.end(), plain_overlap.begin());
        forms.short_windows(scratch, coefs.data(), overlap.data(), out.data(), first_left.data(),
                            half.data());
        for (size_t i = 0; i < 1024; ++i) {
            ASSERT_EQ(std::bit_cast<uint32_t>(out[i]), std::bit_cast<uint32_t>(plain_out[i]))
                << "seed " << seed << " out " << i;
            ASSERT_EQ(std::bit_cast<uint32_t>(overlap[i]),
                      std::bit_cast<uint32_t>(plain_overlap[i]))
                << "seed " << seed << " overlap " << i;
        }
    }
}

INSTANTIATE_VECTOR_LEVELS_OF(ImdctWindowLevel, vector_level::sse2, vector_level::avx2,
                             vector_level::avx512);

} // namespace
