#include "wave_pull.h"

#include <cstring>

int32_t pull_wave(decoder &d, wave_pull &p, uint8_t *out, uint32_t max_bytes, uint32_t &bytes) {
    uint32_t count = 0;
    int32_t result = 0;
    const uint32_t pair_bytes = uint32_t(d.info.channels) * 2;
    const auto *held = reinterpret_cast<const uint8_t *>(p.frame);
    // What the last call's final frame could not take comes first.
    if (p.carried_count > 0) {
        const uint32_t carried = p.carried_count * pair_bytes;
        const uint32_t take = carried < max_bytes ? carried : max_bytes;
        if (out) std::memcpy(out, held + p.carried_first * pair_bytes, take);
        count = take;
        p.carried_first += take / pair_bytes;
        p.carried_count -= take / pair_bytes;
    }
    // Frames go straight into the host's buffer when it can hold 16-bit samples as it is and the
    // whole frame fits and is delivered (a failed frame writes nothing there); the cut frames at
    // the ends of an MP4 track, and a frame that only partly fits, pass through p.frame.
    const bool aligned = out != nullptr && d.info.channels == 2 &&
                         reinterpret_cast<uintptr_t>(out) % alignof(int16_t) == 0;
    const int32_t samples = d.format.samples;
    const uint32_t frame_bytes = uint32_t(samples) * pair_bytes;
    while (count < max_bytes) {
        const bool direct = aligned && max_bytes - count >= frame_bytes &&
                            transport_next_frame_whole(d.transport, samples);
        int16_t *frame = direct ? reinterpret_cast<int16_t *>(out + count) : p.frame;
        if (decode_frame(d, frame) <= 0) {
            result = 1;
            break;
        }
        const stream_state &st = d.stream;
        const uint32_t skipped = uint32_t(st.out_first) * pair_bytes;
        const uint32_t frame_out = uint32_t(st.out_count) * pair_bytes;
        if (direct) {
            count += frame_out;
            continue;
        }
        const uint32_t room = max_bytes - count;
        const uint32_t take = frame_out < room ? frame_out : room;
        if (out) std::memcpy(out + count, held + skipped, take);
        count += take;
        if (take < frame_out) {
            p.carried_first = uint32_t(st.out_first) + take / pair_bytes;
            p.carried_count = (frame_out - take) / pair_bytes;
        }
    }
    bytes = count;
    return result;
}
