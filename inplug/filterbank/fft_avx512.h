// Wider forms of the inverse FFT's inner steps for processors with AVX-512 (F, DQ, BW, VL). They
// live in a file of their own that is built for AVX-512; call them only after checking the
// processor. Every lane does the float operations of the four-lane forms in the same order, so the
// results are identical.
#pragma once

// Twiddles of butterflies k .. k + 7 (k = 8o + 1) in vector lanes, laid out as four
// pair_twiddles side by side: cos as (c_k, c_k, c_k+1, c_k+1, ...), sin as (s_k, -s_k, ...).
struct octet_twiddles {
    alignas(64) float c1[16];
    alignas(64) float s1[16];
    alignas(64) float c2[16];
    alignas(64) float s2[16];
};

// The radix-4 butterflies k = 1 .. 8n of an inverse pass of quarter length l, eight at a time.
void fft_inverse_butterflies_avx512(float *p, int l, const octet_twiddles *ot, int n);

// The inverse 32-point kernel on sixteen consecutive blocks of 32 complex values.
void fft_kernel32_inverse_x16_avx512(float *p);

// The same kernel with its input laid out as columns: entry j (32 floats, 64-byte aligned) holds
// the real parts of value j of blocks 0 .. 15, then their imaginary parts. The result is written
// over them in the usual block order.
void fft_kernel32_inverse_columns_avx512(float *p);

// The inverse 16-point kernel on sixteen blocks of 16 complex values laid out as columns the same
// way (16 entries).
void fft_kernel16_inverse_columns_avx512(float *p);
