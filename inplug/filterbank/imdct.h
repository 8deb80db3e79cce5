// MDCT and IMDCT of 2048 and 256 points through the N/4-point FFT.
#pragma once

#include "filterbank/vector_level.h"

// buffer[0..N/2-1] holds X[k]; overwritten with the N samples
// y[n] = (2/N) sum_k X[k] cos(2pi/N (n + n0)(k + 1/2)), n0 = (N/2 + 1)/2.
void imdct(float *buffer, int n);

// The same transform from coefs[0..N/2-1] into out[0..N-1] (coefs may equal out).
void imdct_into(const float *coefs, float *out, int n);

// imdct_into with the widest forms up to the given level (which the processor must have).
void imdct_into_at(const float *coefs, float *out, int n, vector_level level);

// buffer[0..N-1] holds z[n]; overwritten with X[k] = 2 sum_n z[n] cos(2pi/N (n + n0)(k + 1/2)) in
// entries 0..N/2-1 and -X[k] in entry N-1-k.
void mdct(float *buffer, int n);

// The long windows' step on the 2048 IMDCT outputs y: out[i] = y[i] left[i] + overlap[i] for
// i < added and y[i] left[i] up to 1023; then overlap[j] = y[1024 + j] right[1023 - j].
// windowed_first, when not null, also receives y[i] left[i].
struct long_window {
    const float *left, *right;
    float *overlap;
    int added; // a multiple of 8 from 512 to 1024
    float *out, *windowed_first;
};

// imdct_into_at for N = 2048 at the AVX-512 level (which the processor must have) with the step
// done as the post-twiddle produces y, so y is never stored. Built only with the AVX-512 forms.
void imdct_long_window_avx512(const float *coefs, const long_window &lw);

// Four imdct_into_at for N = 256 at the AVX-512 level (which the processor must have), side by
// side: coefs holds four runs of 128, out receives four runs of 256. Built only with the AVX-512
// forms.
void imdct_256_x4_avx512(const float *coefs, float *out);
