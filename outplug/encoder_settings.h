// The MP3 the output plug-in's host asks for (message HT_MSG_ENCODER_SETTINGS), checked, and
// passed to the encoder library through its configuration modes when a stream is opened.
#pragma once

#include "common/plugin_protocol.h"
#include "encoder/mpge.h"

#include <cstdint>

struct encoder_settings {
    int32_t asked; // a host has sent settings: without them the encoder is left to its defaults
    ht_encoder_settings record;
};

// Forgets what was asked.
void encoder_settings_clear(encoder_settings &s);

// Takes the host's record; answers 1, or 0 (nothing changed) for a null, short or out-of-range
// record.
int32_t encoder_settings_take(encoder_settings &s, const void *record);

// Configures the encoder as asked for a stream of `channels` input channels; nothing when
// nothing was asked, so such a host's call sequence is that of the plug-in protocol.
void encoder_settings_apply(const encoder_settings &s, const mpge_entries &e, uint32_t channels);
