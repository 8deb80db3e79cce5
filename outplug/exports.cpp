// The output plug-in's exports, over its encoder binding and its PCM feed.
#include "common/plugin_protocol.h"
#include "outplug/output_stream.h"
#include "outplug/plugin_messages.h"

namespace {
encoder_binding outplug_encoder;
// Kept across streams: each ht_out_open applies it again, so a change made during a stream waits
// for the next open.
encoder_settings outplug_settings; // what the host asked for
} // namespace

HT_EXPORT int32_t HT_CALL ht_plugin_message(void *buffer, uint32_t *param, uint32_t code) {
    return handle_plugin_message(outplug_encoder, outplug_feed, outplug_settings, buffer, param,
                                 code);
}

HT_EXPORT int32_t HT_CALL ht_out_open(const wave_info *info) {
    return output_open(outplug_feed, outplug_encoder, info, outplug_settings);
}

HT_EXPORT int32_t HT_CALL ht_out_write(const void *pcm, int32_t bytes) {
    return output_write(outplug_feed, outplug_encoder, pcm, bytes);
}

HT_EXPORT int32_t HT_CALL ht_out_write_check(void) {
    return 2;
}

HT_EXPORT int32_t HT_CALL ht_out_get_postion(void) {
    // Counts sample frames taken from the host, carried ones included: 4000 bytes of 16-bit stereo
    // give 1000. Closing keeps the count; the next open clears it.
    return pcm_feed_position(outplug_feed);
}

HT_EXPORT void HT_CALL ht_out_close(void) {
    output_close(outplug_feed, outplug_encoder);
}

// Encoding advances only inside the host's own calls, so nothing runs on that would need pausing.
HT_EXPORT void HT_CALL ht_out_pause(int32_t) {}
