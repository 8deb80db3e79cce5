#include "time_stage.h"

#include <cstdlib>
#include <cstring>

#include "channel_state.h"
#include "sbr/sbr_decoder.h"
#include "syntax/element_ids.h"

void reset_time_stage(time_stage &ts) {
    sbr_element *kept = ts.elements;
    ts = time_stage{};
    ts.elements = kept;
    std::memset(ts.element_id, 0xff, sizeof ts.element_id);
}

bool start_sbr_stage(time_stage &ts, int rate) {
    if (ts.elements == nullptr) {
        // Pages of elements a layout never uses are never touched.
        ts.elements = static_cast<sbr_element *>(std::calloc(MAX_CHANNELS, sizeof(sbr_element)));
        if (ts.elements == nullptr) return false;
    }
    ts.sbr = true;
    ts.sbr_rate = rate;
    std::memset(ts.element_id, 0xff, sizeof ts.element_id);
    return true;
}

void release_time_stage(time_stage &ts) {
    std::free(ts.elements);
    ts = time_stage{};
}

void start_time_signals(time_signals &out, channel_state &ch, int channels) {
    out.channels = channels;
    out.made = 0;
    for (int c = 0; c < channels; ++c) out.signal[c] = ch.slot[c].time_out;
}

void run_time_stage(time_stage &ts, const time_element &e, channel_state &ch,
                    const frame_format &format, time_signals &out) {
    if (!ts.sbr) {
        // A core-only decode: each signal already is the frame the output takes.
        if (e.sbr) ts.late_payloads += 1;
        return;
    }
    (void)format, (void)out;
    if (e.index < 0 || e.index >= MAX_CHANNELS) return;
    sbr_element &el = ts.elements[e.index];
    if (ts.element_id[e.index] != uint8_t(e.id)) {
        sbr_element_init(el, e.slots, ts.sbr_rate);
        ts.element_id[e.index] = uint8_t(e.id);
    }
    // An LFE has no SBR: it only goes through the banks to the output rate.
    if (e.sbr && e.id != ELEMENT_LFE) {
        const bit_span &span = e.sbr->span;
        if (sbr_read_payload(el, span.data, span.first_bit, span.bits, e.sbr->crc) ==
            sbr_payload_result::bad)
            ts.bad_payloads += 1;
    }
    float *signal[2] = {ch.slot[e.slot[0]].time_out,
                        e.slots > 1 ? ch.slot[e.slot[1]].time_out : nullptr};
    const float *core[2] = {signal[0], signal[1]};
    sbr_decode_frame(el, core, signal);
}

int time_signal_positions(const source_layout &layout, const time_signals &s,
                          speaker positions[MAX_TIME_SIGNALS]) {
    int n = 0;
    for (int c = 0; c < layout.channels && c < s.channels; ++c) positions[n++] = layout.position[c];
    for (int m = 0; m < s.made; ++m) {
        positions[s.made_from[m]] = speaker::front_left;
        positions[n++] = speaker::front_right;
    }
    return n;
}
