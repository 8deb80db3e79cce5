// Synthesis filterbank of one channel and frame: IMDCT, windowing and overlap-add; and the
// windowed forward transform used by long-term prediction.
#pragma once

#include <cstdint>

#include "filterbank/vector_level.h"

// shapes[0] is the current frame's window shape, shapes[1] the previous frame's.
// overlap: 2048 floats carried between frames (entries 0..1023 are added to the next frame).
// windowed_first, when not null, receives for the long sequences the windowed first half of the
// inverse transform before the overlap is added (the second half is then overlap[0..1023]).
void synthesize_frame(int window_sequence, const uint8_t shapes[2], const float *coefs,
                      float *overlap, float *out, float *windowed_first = nullptr);

// synthesize_frame with the widest forms up to the given level (which the processor must have).
void synthesize_frame_at(int window_sequence, const uint8_t shapes[2], const float *coefs,
                         float *overlap, float *out, float *windowed_first, vector_level level);

// Windows a 2048-sample block for sequence 0, 1 or 3 and transforms it in place: entries 0..1023
// become the MDCT coefficients.
void forward_window_transform(float *block, int window_sequence, const uint8_t shapes[2]);

// After every channel of a frame has been synthesised: the current shape becomes the previous.
inline void advance_window_shape(uint8_t shapes[2]) {
    shapes[1] = shapes[0];
}
