// The host's pull of PCM from the open stream: as many of the stream's frames as a call's
// buffer holds, each frame's delivered samples (all of them, but where an MP4 track's gapless
// length cuts it) straight after the last, and what a call had no room for carried to the next.
// Frames are of the stream's frame format, so a call ends inside a frame whenever the frames do
// not divide its buffer.
#pragma once

#include <cstdint>

#include "decoder.h"
#include "frame_format.h"

struct wave_pull {
    int16_t frame[2 * MAX_FRAME_SAMPLES]; // one decoded frame, stereo pairs
    // Sample pairs of `frame` that the last call had no room for.
    uint32_t carried_first, carried_count;
};

inline void reset_wave_pull(wave_pull &p) {
    p.carried_first = p.carried_count = 0;
}

// Fills `out` (null: only counts) with up to `max_bytes` bytes of interleaved 16-bit stereo
// pairs; `bytes` receives how many. Answers 1 when the stream has ended (no frame followed),
// 0 when the buffer was filled and more may follow.
int32_t pull_wave(decoder &d, wave_pull &p, uint8_t *out, uint32_t max_bytes, uint32_t &bytes);
