/*
 * Dispatches each host message by its code: loading and releasing act on the encoder binding and
 * the feed it shares with the output stream, while text queries copy a literal into the host's
 * buffer.
 */
#include "outplug/plugin_messages.h"

#include "common/plugin_protocol.h"
#include "outplug/output_stream.h"
#include "platform/message_box.h"

#include <cstring>

namespace {

// No size is passed, so buffer must hold the text and its terminator: 18 bytes for the encoder
// description. A null buffer still answers 1.
int32_t copy_text(void *buffer, const char *text) {
    if (buffer != nullptr) std::memcpy(buffer, text, std::strlen(text) + 1);
    return 1;
}

} // namespace

int32_t handle_plugin_message(encoder_binding &b, pcm_feed &f, encoder_settings &settings,
                              void *buffer, uint32_t *param, uint32_t code) {
    switch (code) {
    case HT_MSG_INITIALISE:
        // A stream open on a library loaded before is finished before that library goes.
        output_close(f, b);
        return load_encoder_library(b);
    case HT_MSG_FINALISE:
        // Closing comes first because it works through the binding that the next call releases.
        output_close(f, b);
        release_encoder_library(b);
        encoder_settings_clear(settings);
        return 1;
    case HT_MSG_ENCODER_SETTINGS:
        return encoder_settings_take(settings, buffer);
    case HT_MSG_CONFIGURE:
        // buffer is the owner window here.
        platform_message_box(buffer, "No configuratin.", "Config");
        // The box's result is dropped, so this answers 1 even when it could not be shown.
        return 1;
    case HT_MSG_EXTENSION:
        // param and buffer are checked separately, so either may be null.
        if (param != nullptr) *param = OUTPLUG_TYPE_TAG;
        return copy_text(buffer, "");
    case HT_MSG_NAME:
        return copy_text(buffer, "VODA Dorudev");
    case HT_MSG_ENCODER_DESCRIPTION:
        return copy_text(buffer, "mp3 (gogo) Encode");
    default:
        return 0;
    }
}
