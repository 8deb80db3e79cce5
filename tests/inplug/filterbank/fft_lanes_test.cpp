// The FFT's lane templates (fft_lanes.h) with lanes emulated one float at a time, so the steps of
// the 8- and 16-lane forms are checked on any machine, whatever vector units it has: the results
// and the alignment of every aligned load.
#include "filterbank/float_rules.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "filterbank/fft.h"
#include "filterbank/fft_lanes.h"
#include "reference_transforms.h"

#if AACPLUG_SSE2
namespace {

// Raised by load() below, reset at the start of the test and expected to be zero at its end.
// Counting lets the emulation find a wrong address that real aligned loads would fault on.
int misaligned_loads = 0;

// Stands in for a vector type: it offers the members and operators that the FFT templates use, on
// a plain array of W floats. A vector in the usual layout holds W / 2 complex values, real parts
// in even lanes and imaginary parts in odd ones.
template <int W> struct emulated_lanes {
    static constexpr int width = W;
    static constexpr int steps = W / 2;
    float v[W];
    emulated_lanes() = default;
    explicit emulated_lanes(float x) {
        for (float &f : v) f = x;
    }
    // An aligned load needs an address divisible by the vector's size, 32 bytes for 8 lanes and 64
    // for 16. A bad address is counted and the values are still read, so the arithmetic checks go
    // on.
    static emulated_lanes load(const float *p) {
        if (reinterpret_cast<uintptr_t>(p) % (4 * W)) ++misaligned_loads;
        return loadu(p);
    }
    static emulated_lanes loadu(const float *p) {
        emulated_lanes a;
        for (int i = 0; i < W; ++i) a.v[i] = p[i];
        return a;
    }
    static void storeu(float *p, emulated_lanes a) {
        for (int i = 0; i < W; ++i) p[i] = a.v[i];
    }
    // Gathers values j to j + steps - 1 from W blocks that lie block floats apart, one block per
    // lane. Real parts go to even rows and imaginary parts to odd ones, so rows needs W entries.
    // With block 64, j 0, h 1 and b 2, the pair comes from p[130] and p[131] and goes to lane 2 of
    // rows 2 and 3.
    static void load_blocks(const float *p, int block, int j, emulated_lanes *rows) {
        for (int h = 0; h < steps; ++h)
            for (int b = 0; b < W; ++b) {
                rows[2 * h].v[b] = p[block * b + 2 * (j + h)];
                rows[2 * h + 1].v[b] = p[block * b + 2 * (j + h) + 1];
            }
    }
    // The exact reverse of load_blocks, with the same index arithmetic; the two must be changed
    // together.
    static void store_blocks(float *p, int block, int j, const emulated_lanes *rows) {
        for (int h = 0; h < steps; ++h)
            for (int b = 0; b < W; ++b) {
                p[block * b + 2 * (j + h)] = rows[2 * h].v[b];
                p[block * b + 2 * (j + h) + 1] = rows[2 * h + 1].v[b];
            }
    }
};

// Builds a vector by calling op with each lane number. W has to be named by the caller because it
// cannot be deduced from op.
template <int W, typename Op> emulated_lanes<W> each(Op op) {
    emulated_lanes<W> r;
    for (int i = 0; i < W; ++i) r.v[i] = op(i);
    return r;
}
template <int W> emulated_lanes<W> operator+(emulated_lanes<W> a, emulated_lanes<W> b) {
    return each<W>([&](int i) { return a.v[i] + b.v[i]; });
}
template <int W> emulated_lanes<W> operator-(emulated_lanes<W> a, emulated_lanes<W> b) {
    return each<W>([&](int i) { return a.v[i] - b.v[i]; });
}
template <int W> emulated_lanes<W> operator*(emulated_lanes<W> a, emulated_lanes<W> b) {
    return each<W>([&](int i) { return a.v[i] * b.v[i]; });
}
template <int W> emulated_lanes<W> operator-(emulated_lanes<W> a) {
    return each<W>([&](int i) { return -a.v[i]; });
}
// i ^ 1 pairs lane 0 with 1, 2 with 3 and so on, which exchanges the real and imaginary part of
// each value.
template <int W> emulated_lanes<W> swap_pairs(emulated_lanes<W> a) {
    return each<W>([&](int i) { return a.v[i ^ 1]; });
}
// Negates the odd lanes, the imaginary parts. After swap_pairs it turns (a, b) into (b, -a), a
// multiplication by -i without any product.
template <int W> emulated_lanes<W> neg_im(emulated_lanes<W> a) {
    return each<W>([&](int i) { return i & 1 ? -a.v[i] : a.v[i]; });
}

using e8 = emulated_lanes<8>;
using e16 = emulated_lanes<16>;

// Value j of block b (32 values each) to entry j of its group's columns, lane b % l.
void to_columns(const std::vector<float> &in, float *columns, int l, int n) {
    for (int b = 0; b < 1024 / (2 * n); ++b)
        for (int j = 0; j < n; ++j) {
            // A group of l blocks takes 2 * n * l floats, and each entry is l real parts followed
            // by l imaginary parts. With l 8, n 32, b 10 and j 3 the entry is at 512 + 48 + 2 =
            // 562, so in[646] goes to columns[562] and in[647] to columns[570].
            float *entry = columns + 2 * n * l * (b / l) + 2 * l * j + b % l;
            entry[0] = in[2 * n * b + 2 * j];
            entry[l] = in[2 * n * b + 2 * j + 1];
        }
}

TEST(FftLanes, WideStepsEqualPlainForm) {
    misaligned_loads = 0;
    for (unsigned seed : {1u, 2u}) {
        for (int m : {64, 512}) {
            const std::vector<float> in = fbtest::random_floats(2 * m, 40 + seed + m, 5000.0f);
            std::vector<float> plain = in, eight = in, sixteen = in;
            fft_inverse_reference(plain.data(), m);
            inverse_fft<e8, e8, f4>(eight.data(), m);
            inverse_fft<e16, e16, e8, f4>(sixteen.data(), m);
            // Vectors are compared with ==, so one differing rounding fails the test, while zeros
            // of opposite sign count as equal.
            ASSERT_EQ(eight, plain) << "8 lanes, m " << m;
            ASSERT_EQ(sixteen, plain) << "16 lanes, m " << m;
        }
        const std::vector<float> in = fbtest::random_floats(1024, 50 + seed, 5000.0f);
        std::vector<float> plain = in;
        fft_inverse_reference(plain.data(), 512);
        // The column forms get storage aligned for 16 lanes; the vectors used above promise no
        // such alignment.
        alignas(64) float columns[1024];
        to_columns(in, columns, 8, 32);
        // Eight lanes cover eight blocks, 512 floats, so the 16 blocks need two calls. The 16-lane
        // form below takes them all in one.
        kernel_columns_inverse<e8, 32>(columns);
        kernel_columns_inverse<e8, 32>(columns + 512);
        inverse_passes_512<e8, f4>(columns);
        ASSERT_EQ(std::vector<float>(columns, columns + 1024), plain) << "8-lane columns";
        to_columns(in, columns, 16, 32);
        kernel_columns_inverse<e16, 32>(columns);
        inverse_passes_512<e16, e8, f4>(columns);
        ASSERT_EQ(std::vector<float>(columns, columns + 1024), plain) << "16-lane columns";
        // Four 64-point transforms (512 floats) from the 16-point kernels' columns.
        std::vector<float> four = in;
        for (int t = 0; t < 4; ++t) fft_inverse_reference(four.data() + 128 * t, 64);
        for (int b = 0; b < 16; ++b)
            for (int j = 0; j < 16; ++j) {
                // The same layout as to_columns with 16 lanes and 16 values a block, but a single
                // group: 16 blocks of 32 floats are half of the input.
                float *entry = columns + 32 * j + b;
                entry[0] = in[32 * b + 2 * j];
                entry[16] = in[32 * b + 2 * j + 1];
            }
        kernel_columns_inverse<e16, 16>(columns);
        const fft_twiddle_tables &t = fft_twiddles();
        // Each quarter of 128 floats holds four 16-point results, which one more pass joins into a
        // 64-point transform.
        for (int q = 0; q < 4; ++q) inverse_pass<e16, e8, f4>(columns + 128 * q, t.tw64, t.lanes64);
        // Drops the second half of the input, which was not transformed, so that the sizes match.
        four.resize(512);
        ASSERT_EQ(std::vector<float>(columns, columns + 512), four) << "16-point columns";
    }
    EXPECT_EQ(misaligned_loads, 0);
}

} // namespace
#endif
