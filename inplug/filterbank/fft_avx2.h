// Wider forms of the inverse FFT's inner steps for processors with AVX2. They live in a file of
// their own that is built for AVX2; call them only after checking the processor. Every lane does
// the float operations of the four-lane forms in the same order, so the results are identical.
#pragma once

// The radix-4 butterflies k = 1 .. 4n of an inverse pass of quarter length l, four at a time.
// pairs: the pass's pair twiddles (16 floats per two butterflies: c1, s1, c2, s2 of k, k + 1).
void fft_inverse_butterflies_avx2(float *p, int l, const float *pairs, int n);

// The inverse 32-point kernel on eight consecutive blocks of 32 complex values.
void fft_kernel32_inverse_x8_avx2(float *p);

// The same kernel with its input laid out as columns: entry j (16 floats, 32-byte aligned) holds
// the real parts of value j of the eight blocks, then their imaginary parts. The result is written
// over them in the usual block order.
void fft_kernel32_inverse_columns_x8_avx2(float *p);
