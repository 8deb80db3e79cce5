// Complex FFTs of 64 and 512 points (interleaved re, im floats) built from radix-4 passes and
// straight-line 16- and 32-point kernels. The forward FFT leaves frequency k at position
// fft_order_M[k]; the inverse FFT expects it there.
#pragma once

#include <cstdint>

#include "filterbank/vector_level.h"

extern int32_t fft_order_64[64];
extern int32_t fft_order_512[512];

// Fills both order tables (idempotent; they are also filled once at load, so the transforms work
// before the first call).
void build_fft_order();

void fft_forward(float *buffer, int m);
void fft_inverse(float *buffer, int m);

// fft_inverse with the widest forms up to the given level (which the processor must have).
void fft_inverse_at(float *buffer, int m, vector_level level);

// The 512-point fft_inverse_at of the AVX-512 level (which the processor must have) from input
// laid out as the 32-point kernels' columns (fft_kernel32_inverse_columns_avx512). Built only with
// the AVX-512 forms.
void fft_inverse_columns_avx512(float *buffer);

// The same at the AVX2 level: blocks 0-7 as the columns of the eight-block kernel in entries
// 0..511, blocks 8-15 in 512..1023 (fft_kernel32_inverse_columns_x8_avx2). Built only with the
// AVX2 forms.
void fft_inverse_columns_avx2(float *buffer);

// Four 64-point fft_inverse_at of the AVX-512 level, transforms t at buffer + 128 t, from input
// laid out as the 16-point kernels' columns with block b of transform t in lane 4t + b
// (fft_kernel16_inverse_columns_avx512). Built only with the AVX-512 forms.
void fft_inverse_64_x4_columns_avx512(float *buffer);
