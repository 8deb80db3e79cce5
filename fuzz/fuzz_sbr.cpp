// Any bytes as the SBR payloads of a few frames of one single channel or channel pair element,
// read by the SBR element alone, and with a flag the last frame (when its payload was read)
// decoded through HF generation, HF adjustment and the QMF banks from a fixed core signal
// (every frame would cost the target most of its speed: the payloads before carry their state
// into it all the same).
//
// A single channel element carries parametric stereo's state: the PS data of every frame is read,
// and the decoded frame makes the second channel from it.
//
// Input: a byte of settings (bit 0 pair, bits 1..3 the SBR rate, bit 4 decode the last frame,
// bit 5 the payloads carry the CRC), then the payloads, each a two-byte big-endian count of its
// bits and the bytes that hold them.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "ps/ps_decoder.h"
#include "sbr/sbr_decoder.h"

namespace {

constexpr int RATES[8] = {16000, 22050, 24000, 32000, 44100, 48000, 64000, 96000};
constexpr int MAX_FRAMES = 16;

struct fuzz_state {
    sbr_element element;
    ps_state ps;
    float core[2][1024];
    float out[2][2048];
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static fuzz_state *st = [] {
        auto *s = new fuzz_state{};
        for (int i = 0; i < 1024; ++i) {
            s->core[0][i] = float(9000 * std::sin(0.37 * i) + 3000 * std::sin(2.1 * i));
            s->core[1][i] = float(7000 * std::sin(0.11 * i) - 2000 * std::sin(2.9 * i));
        }
        return s;
    }();
    if (size < 1) return 0;
    const int settings = data[0];
    sbr_element_init(st->element, (settings & 1) ? 2 : 1, RATES[(settings >> 1) & 7]);
    ps_init(st->ps);
    st->element.parametric = st->element.channels == 1 ? &st->ps : nullptr;
    const bool decode = (settings & 16) != 0, crc = (settings & 32) != 0;
    size_t at = 1;
    for (int frame = 0; frame < MAX_FRAMES && at + 2 <= size; ++frame) {
        const size_t bits = size_t(data[at]) << 8 | data[at + 1];
        at += 2;
        const size_t bytes = std::min((bits + 7) / 8, size - at);
        sbr_read_payload(st->element, data + at, 0, std::min(bits, bytes * 8), crc);
        at += bytes;
        if (decode && st->element.have_data && (frame + 1 == MAX_FRAMES || at + 2 > size)) {
            const float *in[2] = {st->core[0], st->core[1]};
            float *out[2] = {st->out[0], st->out[1]};
            const int written = sbr_decode_frame(st->element, in, out);
            for (int c = 0; c < written; ++c)
                for (int i = 0; i < 2048; ++i)
                    if (!std::isfinite(st->out[c][i])) __builtin_trap();
        } else {
            const sbr_ps_span &span = st->element.ps;
            if (st->element.parametric && span.bits > 0) {
                ps_read_data(st->ps, span.data, span.size, span.first, span.bits);
                st->ps.frame_read = false; // as the frame's end leaves it
            }
            st->element.have_data = false;
            st->element.ps.bits = 0;
        }
    }
    return 0;
}
