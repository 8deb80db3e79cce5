// How a frame's sections reach its coefficients: where the bands of each window lie, and for a
// long window of a rate's own layout the steps from band to band.
#pragma once

#include <cstdint>

struct band_step;

// Where the bands of a frame lie, for decoding sections straight into window order.
struct frame_layout {
    const int16_t *tops; // band ends within a window
    int bands;           // bands per window (and per group)
    int window_bins;     // 1024 or 128
    int groups;          // 1 to 8
    int first_window[9]; // of each group, then the end
    // A long window of a sampling-rate row's own layout whose coded bands all have scale factors
    // of 0 to 255: the end and gain of each band (one more past the last), and the band of every
    // four bins. Otherwise both null, and sections go band by band.
    const struct band_step *long_bands;
    const uint8_t *band_of;
};
