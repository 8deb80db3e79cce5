// One output stream: opening the encoder for the host's wave format and source path, writing
// the host's buffers through the feed, and closing the encoder.
#pragma once

#include "common/plugin_protocol.h"
#include "outplug/encoder_binding.h"
#include "outplug/encoder_settings.h"
#include "outplug/pcm_feed.h"

#include <cstdint>

// Configures the encoder to pull PCM from pcm_input_callback and to write the MP3 named after
// the source. Answers 1, or 0 when the library is not ready, the record or its path is unusable
// (no file name, or the source is an MP3 itself), or the encoder refuses. A stream still open
// is closed first. The callback serves outplug_feed, so f is that feed outside of tests. What
// the host asked for (`settings`) is configured after the output name.
int32_t output_open(pcm_feed &f, const encoder_binding &b, const wave_info *info,
                    const encoder_settings &settings = {});

// Answers as pcm_feed_write; 0 when no stream is open.
int32_t output_write(pcm_feed &f, const encoder_binding &b, const void *pcm, int32_t bytes);

// Flushes the carried bytes, closes and ends the encoder. Does nothing when no stream is open.
void output_close(pcm_feed &f, const encoder_binding &b);
