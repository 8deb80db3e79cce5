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
