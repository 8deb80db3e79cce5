// The IMDCT's pre- and post-twiddles four uses of the rotation per vector, for processors with
// AVX-512 (F, DQ, BW, VL). Built in a file of their own for AVX-512; call them only after checking
// the processor. Every lane does exactly the double operations of the two-lane forms, so the
// results are the same floats.
#pragma once

#include <cstdint>

#include "filterbank/imdct.h"

// Uses 4t .. 4t + 3 of the rotation as eight double lanes, signs and the 2/N scale applied as in
// the four-lane rotation_quad: pre_c (-c, c), pre_s (-s, -s), post_c (g c, g c), post_s (-g s,
// g s) per use.
struct rotation_octet {
    alignas(64) double pre_c[8];
    alignas(64) double pre_s[8];
    alignas(64) double post_c[8];
    alignas(64) double post_s[8];
};

// The 2048-point pre-twiddle in the 32-point kernels' lanes. The FFT order sends uses
// 16g .. 16g + 15 to value g of the sixteen blocks (uses 16g + 11 .. 16g + 15 to value g + 1,
// cyclically); lane b of group g is use 16g + column_lane_use[b], the use that lands in block b.
constexpr int column_lane_use[16] = {0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 15, 3, 7, 11};

// Group g's rotation in those lanes: -c and -s of each use (the pre_c and pre_s signs).
struct rotation_column {
    alignas(64) double neg_c[16];
    alignas(64) double neg_s[16];
};

// Folds and turns coefs[0..1023] into w laid out as the columns of
// fft_kernel32_inverse_columns_avx512.
void imdct_pre_twiddle_columns_avx512(const float *coefs, float *w, const rotation_column *rc);

// The 256-point pre-twiddle of four transforms at once in the 16-point kernels' lanes: lane 4t + r
// of group g is use 4g + r of transform t, bound for block r (uses 4g + 3 for value g + 1).
// coefs: four runs of 128; w laid out as the columns of fft_inverse_64_x4_columns_avx512.
void imdct_pre_twiddle_columns_x4_avx512(const float *coefs, float *w, const rotation_column *rc);

// Folds and turns coefs[0..N/2-1] into the FFT work area w at the positions of order.
void imdct_pre_twiddle_avx512(const float *coefs, float *w, const rotation_octet *ro,
                              const int32_t *order, int n);

// Turns the transformed w and unfolds it into out[0..N-1].
void imdct_post_twiddle_avx512(const float *w, float *out, const rotation_octet *ro, int n);

// The post-twiddle with the window step applied to its outputs (N = 2048 or 256).
void imdct_post_twiddle_window_avx512(const float *w, const rotation_octet *ro,
                                      const window_step &step, int n);
