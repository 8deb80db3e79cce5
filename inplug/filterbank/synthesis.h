// Synthesis filterbank of one channel and frame: IMDCT, windowing and overlap-add; and the
// windowed forward transform used by long-term prediction.
#pragma once

#include <cstdint>

#include "common/vector_forms.h"
#include "filterbank/transform_scratch.h"

// shapes[0] is the current frame's window shape, shapes[1] the previous frame's.
// overlap: the 1024 floats carried between frames and added to the next one.
// windowed_first, when not null, receives for the long sequences the windowed first half of the
// inverse transform before the overlap is added (the second half is then overlap[0..1023]).
// Runs the forms of the chosen level (cpu_features().chosen) in the caller's scratch.
void synthesize_frame(transform_scratch &scratch, int window_sequence, const uint8_t shapes[2],
                      const float *coefs, float *overlap, float *out,
                      float *windowed_first = nullptr);

// The synthesis at one vector level: its transforms and its windowing loops (which the compiler
// widens for the level). Every level gives the bits of the plain one.
struct synthesis_forms {
    vector_level level;
    void (*frame)(transform_scratch &scratch, int window_sequence, const uint8_t shapes[2],
                  const float *coefs, float *overlap, float *out,
                  float *windowed_first); // as synthesize_frame
};

// The forms of a level the processor runs (vector_level_runs).
const synthesis_forms &synthesis_forms_at(vector_level level);

// Windows a 2048-sample block for sequence 0, 1 or 3 and transforms it in place: entries 0..1023
// become the MDCT coefficients.
void forward_window_transform(transform_scratch &scratch, float *block, int window_sequence,
                              const uint8_t shapes[2]);

// After every channel of a frame has been synthesised: the current shape becomes the previous.
inline void advance_window_shape(uint8_t shapes[2]) {
    shapes[1] = shapes[0];
}
