#include "time_stage.h"

#include <cstdlib>
#include <cstring>

#include "channel_state.h"
#include "ps/ps_decoder.h"
#include "sbr/sbr_decoder.h"
#include "syntax/element_ids.h"

namespace {

// What a stream with SBR allocates at open, in one block: the elements' SBR states first, then
// parametric stereo's state.
struct stage_block {
    sbr_element elements[MAX_CHANNELS];
    ps_state ps;
};

stage_block &block_of(time_stage &ts) {
    return *reinterpret_cast<stage_block *>(ts.elements);
}

} // namespace

void reset_time_stage(time_stage &ts) {
    sbr_element *kept = ts.elements;
    ts = time_stage{};
    ts.elements = kept;
    std::memset(ts.element_id, 0xff, sizeof ts.element_id);
}

bool start_sbr_stage(time_stage &ts, int rate) {
    if (ts.elements == nullptr) {
        // Pages of elements a layout never uses are never touched.
        void *block = std::calloc(1, sizeof(stage_block));
        if (block == nullptr) return false;
        ts.elements = static_cast<stage_block *>(block)->elements;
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
    // Parametric stereo makes the right channel of a stream of one single channel element.
    const bool may_make =
        e.id == ELEMENT_SCE && e.index == 0 && out.channels == 1 && out.made < MAX_MADE_CHANNELS;
    if (ts.element_id[e.index] != uint8_t(e.id)) {
        sbr_element_init(el, e.slots, ts.sbr_rate);
        if (may_make) ps_init(block_of(ts).ps);
        ts.element_id[e.index] = uint8_t(e.id);
    }
    el.parametric = may_make ? &block_of(ts).ps : nullptr;
    float *made = out.made < MAX_MADE_CHANNELS ? ch.made_time_out[out.made] : nullptr;
    // An LFE has no SBR: it only goes through the banks to the output rate.
    if (e.sbr && e.id != ELEMENT_LFE) {
        const bit_span &span = e.sbr->span;
        if (sbr_read_payload(el, span.data, span.first_bit, span.bits, e.sbr->crc) ==
            sbr_payload_result::bad)
            ts.bad_payloads += 1;
    }
    float *signal[2] = {ch.slot[e.slot[0]].time_out, e.slots > 1 ? ch.slot[e.slot[1]].time_out
                                                     : may_make  ? made
                                                                 : nullptr};
    const float *core[2] = {signal[0], e.slots > 1 ? signal[1] : nullptr};
    const int written = sbr_decode_frame(el, core, signal);
    if (e.slots == 1 && written == 2) {
        out.signal[out.channels + out.made] = made;
        out.made_from[out.made] = e.slot[0];
        ++out.made;
    }
}

int time_signal_positions(const source_layout &layout, const time_signals &s,
                          speaker positions[MAX_TIME_SIGNALS]) {
    int n = 0;
    for (int c = 0; c < layout.channels && c < s.channels; ++c) positions[n++] = layout.position[c];
    // A layout of MAX_SOURCE_CHANNELS has no room for one more.
    for (int m = 0; m < s.made && n < MAX_SOURCE_CHANNELS; ++m) {
        positions[s.made_from[m]] = speaker::front_left;
        positions[n++] = speaker::front_right;
    }
    return n;
}
