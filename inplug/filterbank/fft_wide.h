// The FFT forms of the wider levels, each in the file built for its level (fft_avx2.cpp,
// fft_avx512.cpp); reached through fft_forms_at only. See fft.h for what each does.
#pragma once

#if AACPLUG_WIDE_VECTORS
void fft_inverse_avx2(float *buffer, int m);
void fft_inverse_512_columns_avx2(float *buffer);
void fft_inverse_512_split_avx2(float *buffer);
// Eight 64-point inverses side by side, transform t in lane t: value p's real parts at 16 p, its
// imaginary parts at 16 p + 8.
void fft_inverse_64_x8_lanes_avx2(float *buffer);

void fft_inverse_avx512(float *buffer, int m);
void fft_inverse_512_columns_avx512(float *buffer);
void fft_inverse_64_x4_columns_avx512(float *buffer);
#endif
