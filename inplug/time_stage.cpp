#include "time_stage.h"

#include "channel_state.h"

void reset_time_stage(time_stage &ts) {
    ts = time_stage{};
}

void start_time_signals(time_signals &out, channel_state &ch, int channels) {
    out.channels = channels;
    out.made = 0;
    for (int c = 0; c < channels; ++c) out.signal[c] = ch.slot[c].time_out;
}

void run_time_stage(time_stage &ts, const time_element &e, channel_state &ch,
                    const frame_format &format, time_signals &out) {
    // A core-only decode: each signal already is the frame the output takes.
    (void)ts, (void)e, (void)ch, (void)format, (void)out;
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
