/*
 * Writes silence for a lost block and clears the state that channels carry between frames.
 */
#include "concealment.h"

#include <cstring>

#include "tools/ltp.h"
#include "tools/main_prediction.h"

void restart_channel(slot_buffers &b) {
    std::memset(b.overlap_buf, 0, sizeof b.overlap_buf);
    reset_ltp_state(b.ltp);
    reset_main_prediction(b.prediction);
}

void reset_continuity(decoder &d) {
    channel_state &ch = *d.buffers;
    // Slots from slots_ready on get their starting state from prepare_slots.
    for (int s = 0; s < ch.slots_ready; ++s) restart_channel(ch.slot[s]);
}

int conceal_block(decoder &d, int16_t *frame) {
    std::memset(frame, 0, 2 * size_t(d.format.samples) * sizeof(int16_t));
    in_stream_report &rep = d.report;
    // After 5 decoded and 1 concealed blocks, this one has index 6.
    const uint32_t index = rep.blocks_decoded + rep.blocks_concealed;
    if (rep.blocks_concealed == 0) rep.first_concealed_block = index;
    rep.last_concealed_block = index;
    rep.blocks_concealed += 1;
    return 1;
}
