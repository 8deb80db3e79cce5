// The IMDCT's steps of the wider levels, each level's in the file built for it (imdct_avx2.cpp,
// imdct_avx512.cpp), and the rotation tables they read (filled by imdct.cpp); reached through
// imdct_forms_at only. Every lane does exactly the double operations of the two-lane forms in
// imdct.cpp, so the results are the same floats.
#pragma once

#include <cstdint>

#include "filterbank/imdct.h"

// Uses 2t and 2t + 1 of the rotation as four double lanes, with the signs and the 2/N scale of
// the IMDCT's pre- and post-twiddles already applied (negation and scaling by a power of two are
// exact, so the lanes hold the very values the two-lane form computes on the way).
struct rotation_quad {
    alignas(32) double pre_c[4];  // -c, c, -c', c'
    alignas(32) double pre_s[4];  // -s, -s, -s', -s'
    alignas(32) double post_c[4]; // g c, g c, g c', g c'
    alignas(32) double post_s[4]; // -g s, g s, -g s', g s'
};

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

// The 2048-point post-twiddle's rotation for the split layout of the FFT's result (fft.h): entry
// 8t + l holds use 8t + split_lane_value[l] as g c and g s (g = 2/N).
struct rotation_split {
    alignas(32) double gc[512];
    alignas(32) double gs[512];
};

// The 256-point rotation use by use for the eight short windows side by side: c, s and g c, g s.
struct rotation_lanes {
    alignas(32) double c[64];
    alignas(32) double s[64];
    alignas(32) double gc[64];
    alignas(32) double gs[64];
};

#if AACPLUG_WIDE_VECTORS
// AVX2: the 2048-point pre-twiddle in the columns of the AVX2 level's inverse_512_columns (two
// groups of eight blocks); the pre-twiddle into w at the positions of order; the post-twiddle of
// the transformed w into out[0..N-1].
void imdct_pre_twiddle_columns_avx2(const float *coefs, float *w, const rotation_column *rc);
// The same with each column entry's imaginary parts first, as fft_inverse_512_split_avx2 takes it.
void imdct_pre_twiddle_columns_exchanged_avx2(const float *coefs, float *w,
                                              const rotation_column *rc);
void imdct_pre_twiddle_avx2(const float *coefs, float *w, const rotation_quad *rq,
                            const int32_t *order, int n);
void imdct_post_twiddle_avx2(const float *w, float *out, const rotation_quad *rq, int n);
// The eight short windows of a frame side by side, window t in lane t (arguments as
// imdct_forms::short_windows): pre-twiddles from coefs into w (1024 floats, as
// fft_inverse_64_x8_lanes takes it); after that FFT, post-twiddles and window steps through
// scratch (1024 floats) into out and overlap.
void imdct_pre_twiddle_lanes_avx2(const float *coefs, float *w, const rotation_lanes *rl,
                                  const int32_t *order);
void imdct_post_twiddle_window_lanes_avx2(const float *w, float *scratch, const rotation_lanes *rl,
                                          float *overlap, float *out, const float *first_left,
                                          const float *half);
// The 2048-point post-twiddle with the window step, from the FFT's result in the split layout.
void imdct_post_twiddle_window_split_avx2(const float *w, const rotation_split *rs,
                                          const window_step &step);

// AVX-512 from here on.
// Folds and turns coefs[0..1023] into w laid out as the columns of the AVX-512 level's
// inverse_512_columns (one group of sixteen blocks).
void imdct_pre_twiddle_columns_avx512(const float *coefs, float *w, const rotation_column *rc);

// The 256-point pre-twiddle of four transforms at once in the 16-point kernels' lanes: lane 4t + r
// of group g is use 4g + r of transform t, bound for block r (uses 4g + 3 for value g + 1).
// coefs: four runs of 128; w laid out as the columns of the AVX-512 level's inverse_64_x4_columns.
void imdct_pre_twiddle_columns_x4_avx512(const float *coefs, float *w, const rotation_column *rc);

// Folds and turns coefs[0..N/2-1] into the FFT work area w at the positions of order.
void imdct_pre_twiddle_avx512(const float *coefs, float *w, const rotation_octet *ro,
                              const int32_t *order, int n);

// Turns the transformed w and unfolds it into out[0..N-1].
void imdct_post_twiddle_avx512(const float *w, float *out, const rotation_octet *ro, int n);

// The post-twiddle with the window step applied to its outputs (N = 2048 or 256).
void imdct_post_twiddle_window_avx512(const float *w, const rotation_octet *ro,
                                      const window_step &step, int n);
#endif
