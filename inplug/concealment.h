// Concealment: what the decoder delivers for a block that is lost (silence of its duration,
// counted in the report), and how carried state starts afresh where the output has a gap or a
// channel is new (its overlap and prediction history from silence).
#pragma once

#include <cstdint>

#include "decoder.h"

// A lost block: a frame of silence, counted in the report. Answers 1 (a frame was produced).
int conceal_block(decoder &d, int16_t *frame);

// After a gap in the output: every channel's overlap and prediction start from silence.
void reset_continuity(decoder &d);

// One channel's overlap and prediction state from silence.
void restart_channel(slot_buffers &b);
