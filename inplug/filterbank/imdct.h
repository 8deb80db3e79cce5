// MDCT and IMDCT of 2048 and 256 points through the N/4-point FFT. imdct, imdct_into and mdct run
// the forms of the chosen level (cpu_features().chosen); every form works in the caller's scratch.
#pragma once

#include "common/vector_forms.h"
#include "filterbank/transform_scratch.h"

// buffer[0..N/2-1] holds X[k]; overwritten with the N samples
// y[n] = (2/N) sum_k X[k] cos(2pi/N (n + n0)(k + 1/2)), n0 = (N/2 + 1)/2.
void imdct(transform_scratch &scratch, float *buffer, int n);

// The same transform from coefs[0..N/2-1] into out[0..N-1] (coefs may equal out).
void imdct_into(transform_scratch &scratch, const float *coefs, float *out, int n);

// buffer[0..N-1] holds z[n]; overwritten with X[k] = 2 sum_n z[n] cos(2pi/N (n + n0)(k + 1/2)) in
// entries 0..N/2-1 and -X[k] in entry N-1-k.
void mdct(transform_scratch &scratch, float *buffer, int n);

// A window step on the N outputs y of an IMDCT: first[i] = y[i] left[i] + added[i] for
// i < count and y[i] left[i] on to N/2 - 1; second[j] = y[N/2 + j] right[N/2 - 1 - j].
// windowed_first, when not null, also receives y[i] left[i]. added may be first (added onto in
// place) or second (the old overlap, read before it is replaced).
struct window_step {
    const float *left, *right;
    const float *added;
    int count; // from N/4 to N/2
    float *first, *second, *windowed_first;
};

// The transforms' forms at one vector level; every one gives the floats of the plain form.
struct imdct_forms {
    vector_level level;
    void (*into)(transform_scratch &scratch, const float *coefs, float *out,
                 int n); // as imdct_into
    void (*mdct)(transform_scratch &scratch, float *buffer, int n);
    // The 2048-point imdct_into with the window step done as the post-twiddle produces y, so y is
    // never stored. Null at the plain level.
    void (*long_window)(transform_scratch &scratch, const float *coefs, const window_step &step);
    // The eight short windows of a frame the same way: coefs holds eight runs of 128; window 0
    // rises by first_left, the others by half, all fall by half. Window w covers frame samples
    // 448 + 128 w .. 703 + 128 w, each added onto the previous window's, window 0's first half
    // onto the old overlap[448..575]. Samples 448..1023 go to out[448..1023], samples from 1024
    // to overlap[0..575] (the new overlap; its first reads come before its writes). out[0..447]
    // and overlap[576..] are left alone. Null at the plain level.
    void (*short_windows)(transform_scratch &scratch, const float *coefs, float *overlap,
                          float *out, const float *first_left, const float *half);
};

// The forms of a level the processor runs (vector_level_runs).
const imdct_forms &imdct_forms_at(vector_level level);
