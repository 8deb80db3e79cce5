// The output plug-in's answers to ht_plugin_message.
#pragma once

#include "outplug/encoder_binding.h"
#include "outplug/encoder_settings.h"
#include "outplug/pcm_feed.h"

#include <cstdint>

// The type tag stored at param by message 4610: the bytes "ogog".
constexpr uint32_t OUTPLUG_TYPE_TAG = 0x676F676F;

// Handles one message: 257 loads the encoder library (2 or 0), 258 closes any open stream,
// releases it and forgets the settings asked for (1), 336, 4610, 4611 and 33280 as the protocol
// says (1), HT_MSG_ENCODER_SETTINGS takes the record at buffer (1 or 0); any other code answers
// 0 and touches nothing.
int32_t handle_plugin_message(encoder_binding &b, pcm_feed &f, encoder_settings &settings,
                              void *buffer, uint32_t *param, uint32_t code);
