// Complex FFTs of 64 and 512 points (interleaved re, im floats) built from radix-4 passes and
// straight-line 16- and 32-point kernels. The forward FFT leaves frequency k at position
// fft_order_M[k]; the inverse FFT expects it there.
#pragma once

#include <array>
#include <cstdint>

#include "common/vector_forms.h"

// Position of frequency a = 4d + q after one radix-4 pass over 4L values followed by
// natural-order kernels: quarter q at index d, quarter 3 at index d + 1 (cyclically).
template <int L> constexpr int32_t fft_quarter_order(int a) {
    return (a & 3) < 3 ? L * (a & 3) + (a >> 2) : 3 * L + (((a >> 2) + 1) & (L - 1));
}

constexpr std::array<int32_t, 64> make_fft_order_64() {
    std::array<int32_t, 64> t{};
    for (int a = 0; a < 64; ++a) t[a] = fft_quarter_order<16>(a);
    return t;
}

// The 512-point transform: one more radix-4 pass in front of the 128-point ones.
constexpr std::array<int32_t, 512> make_fft_order_512() {
    std::array<int32_t, 512> t{};
    for (int a = 0; a < 512; ++a) {
        const int q = a & 3, d = a >> 2;
        t[a] =
            q < 3 ? 128 * q + fft_quarter_order<32>(d) : 384 + fft_quarter_order<32>((d + 1) & 127);
    }
    return t;
}

// Built by the compiler: constant, and shared by every decoder.
inline constexpr std::array<int32_t, 64> fft_order_64 = make_fft_order_64();
inline constexpr std::array<int32_t, 512> fft_order_512 = make_fft_order_512();

// The FFT's forms at one vector level; every one gives the floats of the plain form.
struct fft_forms {
    vector_level level;
    void (*forward)(float *buffer, int m);
    void (*inverse)(float *buffer, int m);
    // The 512-point inverse from input laid out as the 32-point kernels' columns: the sixteen
    // blocks in groups of column_lanes, group g in entries 64 column_lanes g on, its entry j
    // (2 column_lanes floats, aligned to 64 bytes) the real parts of value j of the group's blocks,
    // then their imaginary parts. Null below AVX2.
    int column_lanes;
    void (*inverse_512_columns)(float *buffer);
    // The same from the same input with each entry's two halves exchanged (imaginary parts first,
    // the order the 32-point kernel reads them in), its result in the split layout: value p's real
    // part at 16 (p / 8) + l and its imaginary part at 16 (p / 8) + 8 + l, where l is the lane of p
    // % 8 in split_lane_value (fft_kernels.h). AVX2 only, else null.
    void (*inverse_512_split)(float *buffer);
    // Four 64-point inverses, transform t at buffer + 128 t, from input laid out as the 16-point
    // kernels' columns with block b of transform t in lane 4t + b. AVX-512 only, else null.
    void (*inverse_64_x4_columns)(float *buffer);
};

// The forms of a level the processor runs (vector_level_runs).
const fft_forms &fft_forms_at(vector_level level);

// Through the forms of the chosen level (cpu_features().chosen).
void fft_forward(float *buffer, int m);
void fft_inverse(float *buffer, int m);
