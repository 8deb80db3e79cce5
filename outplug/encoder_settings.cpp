/*
 * Checks and keeps the host's request, then replays it as set_configure calls while output_open
 * sets up a stream. A refused record leaves the earlier request in force.
 */
#include "outplug/encoder_settings.h"

#include <cstring>

void encoder_settings_clear(encoder_settings &s) {
    s = encoder_settings{};
}

int32_t encoder_settings_take(encoder_settings &s, const void *record) {
    if (record == nullptr) return 0;
    ht_encoder_settings r;
    // The size is read alone first, since the record may be shorter than the struct; a longer one
    // passes and only its known front is copied.
    std::memcpy(&r.size, record, sizeof r.size);
    if (r.size < sizeof r) return 0;
    std::memcpy(&r, record, sizeof r);
    // VBR 9 passes and VBR 10 is refused; a default rate passes whatever its value.
    const bool rate_ok = r.rate_control == HT_RATE_DEFAULT ||
                         (r.rate_control == HT_RATE_VBR && r.value <= 9) ||
                         ((r.rate_control == HT_RATE_CBR || r.rate_control == HT_RATE_ABR) &&
                          r.value >= 8 && r.value <= 320);
    if (!rate_ok || r.channels > 2) return 0;
    s.record = r;
    s.asked = 1;
    return 1;
}

void encoder_settings_apply(const encoder_settings &s, const mpge_entries &e, uint32_t channels) {
    if (!s.asked) return;
    const ht_encoder_settings &r = s.record;
    switch (r.rate_control) {
    case HT_RATE_VBR:
        e.set_configure(MPGE_CONFIG_VBR, r.value, 0);
        break;
    case HT_RATE_CBR:
        e.set_configure(MPGE_CONFIG_BITRATE, r.value, 0);
        break;
    case HT_RATE_ABR:
        e.set_configure(MPGE_CONFIG_ABR, r.value, 0);
        break;
    default:
        break;
    }
    // A one-channel input needs no mode change.
    if (r.channels == 1 && channels == 2)
        e.set_configure(MPGE_CONFIG_ENCODE_MODE, MPGE_MODE_MONO, 0);
}
