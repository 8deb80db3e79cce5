// MDCT and IMDCT of 2048 and 256 points through the N/4-point FFT.
#pragma once

// buffer[0..N/2-1] holds X[k]; overwritten with the N samples
// y[n] = (2/N) sum_k X[k] cos(2pi/N (n + n0)(k + 1/2)), n0 = (N/2 + 1)/2.
void imdct(float *buffer, int n);

// The same transform from coefs[0..N/2-1] into out[0..N-1] (coefs may equal out).
void imdct_into(const float *coefs, float *out, int n);

// imdct_into without the run-time choice of wider vector instructions (for tests).
void imdct_into_baseline(const float *coefs, float *out, int n);

// buffer[0..N-1] holds z[n]; overwritten with X[k] = 2 sum_n z[n] cos(2pi/N (n + n0)(k + 1/2)) in
// entries 0..N/2-1 and -X[k] in entry N-1-k.
void mdct(float *buffer, int n);
