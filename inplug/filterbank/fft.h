// Complex FFTs of 64 and 512 points (interleaved re, im floats) built from radix-4 passes and
// straight-line 16- and 32-point kernels. The forward FFT leaves frequency k at position
// fft_order_M[k]; the inverse FFT expects it there.
#pragma once

#include <cstdint>

#include "common/cpu_features.h"

extern int32_t fft_order_64[64];
extern int32_t fft_order_512[512];

// Fills both order tables (idempotent; they are also filled once at load, so the transforms work
// before the first call).
void build_fft_order();

// The FFT's forms at one vector level; every one gives the floats of the plain form.
struct fft_forms {
    vector_level level;
    void (*forward)(float *buffer, int m);
    void (*inverse)(float *buffer, int m);
    // The 512-point inverse from input laid out as the 32-point kernels' columns: the sixteen
    // blocks in groups of column_lanes, group g in entries 64 column_lanes g on, its entry j
    // (2 column_lanes floats, aligned to 64 bytes) the real parts of value j of the group's blocks,
    // then their imaginary parts. Null below AVX2.
    int column_lanes;
    void (*inverse_512_columns)(float *buffer);
    // The same from the same input with each entry's two halves exchanged (imaginary parts first,
    // the order the 32-point kernel reads them in), its result in the split layout: value p's real
    // part at 16 (p / 8) + l and its imaginary part at 16 (p / 8) + 8 + l, where l is the lane of p
    // % 8 in split_lane_value (fft_kernels.h). AVX2 only, else null.
    void (*inverse_512_split)(float *buffer);
    // Four 64-point inverses, transform t at buffer + 128 t, from input laid out as the 16-point
    // kernels' columns with block b of transform t in lane 4t + b. AVX-512 only, else null.
    void (*inverse_64_x4_columns)(float *buffer);
};

// The forms of a level the processor runs (vector_level_runs).
const fft_forms &fft_forms_at(vector_level level);

// Through the forms of the chosen level (cpu_features().chosen).
void fft_forward(float *buffer, int m);
void fft_inverse(float *buffer, int m);
