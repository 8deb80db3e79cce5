/*
 * Checks the 64- and 512-point complex FFTs against a direct DFT in double and, float for float,
 * against the plain reference forms. Data is interleaved re, im and transformed in place: the
 * forward FFT leaves frequency k at position order[k], the inverse expects it there, and neither
 * scales. The level tests repeat the exact comparison for the forms of a given vector level. The
 * wide tests hand the 512-point inverse its input already sorted into columns, so they first
 * rebuild that layout from ordinary input.
 */
#include "filterbank/float_rules.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <complex>
#include <cstdint>
#include <vector>

#include "filterbank/fft.h"
#include "filterbank/fft_kernels.h"
#include "reference_transforms.h"
#include "vector_levels.h"

namespace {

using cd = std::complex<double>;

// Any m but 64 gets the 512 table, so callers pass only those two sizes.
const int32_t *order_for(int m) {
    return m == 64 ? fft_order_64.data() : fft_order_512.data();
}

// Pairs v[2i], v[2i + 1] become value i, so floats 6 and 7 give c[3]. Widening to double is exact
// and adds no error to the reference.
std::vector<cd> to_complex(const std::vector<float> &v) {
    std::vector<cd> c(v.size() / 2);
    for (size_t i = 0; i < c.size(); ++i) c[i] = cd(v[2 * i], v[2 * i + 1]);
    return c;
}

// The peak magnitude sets the tolerance of the DFT tests: rounding error follows the size of the
// whole spectrum, so a bin that happens to be near zero could not meet a bound relative to itself.
double max_abs(const std::vector<cd> &v) {
    double m = 0;
    for (const cd &c : v) m = std::max(m, std::abs(c));
    return m;
}

TEST(FftOrder, TablesArePermutationsWithKnownStart) {
    // The order is not a plain digit reversal: frequency 3 of 64 sits at 49, where base-4 reversal
    // would give 48. The known starts therefore pin down details that the permutation check below
    // cannot see.
    const std::vector<int32_t> start64 = {0, 16, 32, 49, 1, 17, 33, 50, 2, 18, 34, 51};
    const std::vector<int32_t> start512 = {0,  128, 256, 416, 32, 160, 288, 448,
                                           64, 192, 320, 481, 97, 225, 353, 385};
    EXPECT_TRUE(std::equal(start64.begin(), start64.end(), fft_order_64.begin()));
    EXPECT_TRUE(std::equal(start512.begin(), start512.end(), fft_order_512.begin()));
    for (int m : {64, 512}) {
        // Sorted, a permutation reads 0 .. m-1; a repeated or missing position shows up as the
        // first index that differs.
        std::vector<int32_t> sorted(order_for(m), order_for(m) + m);
        std::sort(sorted.begin(), sorted.end());
        for (int i = 0; i < m; ++i) ASSERT_EQ(sorted[i], i) << "M = " << m;
    }
}

// The parameter is the number of complex points m; the buffers hold 2m floats.
class FftSize : public ::testing::TestWithParam<int> {};

// Frequency k must appear at position order[k] and match the direct DFT to float precision.
TEST_P(FftSize, ForwardMatchesDirectDft) {
    const int m = GetParam();
    std::vector<float> buf = fbtest::random_floats(2 * m, 11 + m);
    const std::vector<cd> ref = fbtest::direct_dft(to_complex(buf), -1);
    fft_forward(buf.data(), m);
    const std::vector<cd> got = to_complex(buf);
    const double tol = 2e-6 * max_abs(ref);
    for (int k = 0; k < m; ++k) ASSERT_LT(std::abs(got[order_for(m)[k]] - ref[k]), tol) << k;
}

TEST_P(FftSize, InverseMatchesDirectDft) {
    const int m = GetParam();
    const std::vector<float> spectrum = fbtest::random_floats(2 * m, 23 + m);
    std::vector<float> buf(2 * m);
    for (int k = 0; k < m; ++k) {
        // The spectrum is scattered into the order the inverse reads: for m = 64, frequency 3 goes
        // to position 49, floats 98 and 99. The reference below takes the same spectrum in natural
        // order.
        buf[2 * order_for(m)[k]] = spectrum[2 * k];
        buf[2 * order_for(m)[k] + 1] = spectrum[2 * k + 1];
    }
    const std::vector<cd> ref = fbtest::direct_dft(to_complex(spectrum), +1);
    fft_inverse(buf.data(), m);
    const std::vector<cd> got = to_complex(buf);
    const double tol = 2e-6 * max_abs(ref);
    for (int i = 0; i < m; ++i) ASSERT_LT(std::abs(got[i] - ref[i]), tol) << i;
}

TEST_P(FftSize, RoundTripGivesMTimesInput) {
    const int m = GetParam();
    const std::vector<float> in = fbtest::random_floats(2 * m, 5 + m);
    std::vector<float> buf = in;
    fft_forward(buf.data(), m);
    fft_inverse(buf.data(), m);
    // Neither direction divides by m, so the bound grows with m as the result does: about 0.01 for
    // m = 512, where values reach 512.
    for (int i = 0; i < 2 * m; ++i) ASSERT_NEAR(buf[i], m * in[i], 2e-5 * m) << i;
}

// The vector passes and four-lane kernels give exactly the floats of the plain FFT.
TEST_P(FftSize, FastFormsEqualPlainForms) {
    const int m = GetParam();
    const std::vector<float> in = fbtest::random_floats(2 * m, 3 + m, 5000.0f);
    std::vector<float> fast = in, plain = in;
    fft_forward(fast.data(), m);
    fft_forward_reference(plain.data(), m);
    // Vector equality compares floats by value, so zeros of opposite sign count as equal here.
    EXPECT_EQ(fast, plain);
    fast = in;
    plain = in;
    fft_inverse(fast.data(), m);
    fft_inverse_reference(plain.data(), m);
    EXPECT_EQ(fast, plain);
}

INSTANTIATE_TEST_SUITE_P(Sizes, FftSize, ::testing::Values(64, 512));

class FftLevel : public VectorLevelTest {};

// The forms of every level give exactly the floats of the plain FFT, both directions.
TEST_P(FftLevel, FormsEqualPlainForm) {
    const fft_forms &forms = fft_forms_at(level());
    // Makes sure the comparison below runs the forms of the level asked for and not those of
    // another one.
    ASSERT_EQ(forms.level, level());
    for (int m : {64, 512})
        for (unsigned seed : {1u, 2u, 3u}) {
            const std::vector<float> in = fbtest::random_floats(2 * m, 70 + seed + m, 5000.0f);
            std::vector<float> fast = in, plain = in;
            forms.inverse(fast.data(), m);
            fft_inverse_reference(plain.data(), m);
            ASSERT_EQ(fast, plain) << "inverse, m " << m << " seed " << seed;
            fast = in;
            plain = in;
            forms.forward(fast.data(), m);
            fft_forward_reference(plain.data(), m);
            ASSERT_EQ(fast, plain) << "forward, m " << m << " seed " << seed;
        }
}

INSTANTIATE_VECTOR_LEVELS(FftLevel);

class FftWideLevel : public VectorLevelTest {};

// The wide forms fed with their kernels' columns give exactly the floats of the plain FFT, in the
// usual layout and (AVX2) in the split one.
TEST_P(FftWideLevel, ColumnInputEqualsPlainForm) {
    const fft_forms &forms = fft_forms_at(level());
    ASSERT_NE(forms.inverse_512_columns, nullptr);
    const int l = forms.column_lanes;
    for (unsigned seed : {1u, 2u, 3u}) {
        const std::vector<float> in = fbtest::random_floats(1024, 80 + seed, 5000.0f);
        // Value j of block b (32 values each) to entry j of its group's columns, lane b % l.
        alignas(64) float columns[1024];
        for (int b = 0; b < 16; ++b)
            for (int j = 0; j < 32; ++j) {
                // A group is l blocks wide and takes 64 l floats: 32 entries of l real parts
                // followed by l imaginary parts. With l = 8, value 3 of block 9 lands in group 1,
                // at 512 + 48 + 1 = 561, its imaginary part at 569.
                float *entry = columns + 64 * l * (b / l) + 2 * l * j + b % l;
                entry[0] = in[64 * b + 2 * j];
                entry[l] = in[64 * b + 2 * j + 1];
            }
        std::vector<float> plain = in;
        fft_inverse_reference(plain.data(), 512);
        // The split form takes each entry's halves exchanged.
        alignas(64) float split[1024];
        for (int e = 0; e < 1024; e += 2 * l)
            for (int k = 0; k < l; ++k) {
                // Built before the column transform runs, because that one overwrites columns in
                // place.
                split[e + k] = columns[e + l + k];
                split[e + l + k] = columns[e + k];
            }
        forms.inverse_512_columns(columns);
        ASSERT_EQ(std::vector<float>(columns, columns + 1024), plain) << "seed " << seed;
        // The split layout (AVX2): value p's parts in the lane of p % 8 of its row, zeros with
        // their signs.
        if (!forms.inverse_512_split) continue;
        forms.inverse_512_split(split);
        for (int p = 0; p < 512; ++p) {
            // Inverts the lane table by search; the loop ends because p % 8 is one of the values
            // the lanes hold. For p = 21 it looks for 5 in row 2, whose real parts start at float
            // 32 and imaginary parts at 40.
            int lane = 0;
            while (split_lane_value[lane] != p % 8) ++lane;
            const float *row = split + 16 * (p / 8) + lane;
            ASSERT_EQ(std::bit_cast<uint32_t>(row[0]), std::bit_cast<uint32_t>(plain[2 * p]))
                << "seed " << seed << " value " << p;
            ASSERT_EQ(std::bit_cast<uint32_t>(row[8]), std::bit_cast<uint32_t>(plain[2 * p + 1]))
                << "seed " << seed << " value " << p;
        }
    }
}

INSTANTIATE_VECTOR_LEVELS_OF(FftWideLevel, vector_level::avx2, vector_level::avx512);

} // namespace
