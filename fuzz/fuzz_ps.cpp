// Any bytes as the ps_data() of a few frames, read by parametric stereo alone and applied to a
// fixed QMF matrix: nothing may read past a frame's span (the spans are copied to buffers of
// their own size), and both sides must stay finite. Applying every frame would cost the target
// most of its speed, so a bit of the settings chooses every frame or the last one only (the data
// before carries its state into it all the same).
//
// Input: a byte of settings (bits 0..5: the QMF bands with signal, 5 + value % 60; bit 6: apply
// every frame), then the frames, each a two-byte big-endian count of its bits and the bytes that
// hold them.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "ps/ps_decoder.h"

namespace {

constexpr int MAX_FRAMES = 8;

struct fuzz_state {
    ps_state ps;
    float in_re[PS_MAX_SLOTS][PS_QMF_BANDS], in_im[PS_MAX_SLOTS][PS_QMF_BANDS];
    float ahead_re[PS_HYBRID_DELAY][PS_AHEAD_BANDS], ahead_im[PS_HYBRID_DELAY][PS_AHEAD_BANDS];
    float re[PS_MAX_SLOTS][PS_QMF_BANDS], im[PS_MAX_SLOTS][PS_QMF_BANDS];
    float right_re[PS_MAX_SLOTS][PS_QMF_BANDS], right_im[PS_MAX_SLOTS][PS_QMF_BANDS];
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static fuzz_state *st = [] {
        auto *s = new fuzz_state{};
        for (int n = 0; n < PS_MAX_SLOTS; ++n)
            for (int k = 0; k < PS_QMF_BANDS; ++k) {
                s->in_re[n][k] = float(3000 * std::sin(0.37 * n + 1.3 * k));
                s->in_im[n][k] = float(3000 * std::cos(0.91 * n - 0.7 * k));
            }
        for (int n = 0; n < PS_HYBRID_DELAY; ++n)
            for (int k = 0; k < PS_AHEAD_BANDS; ++k) {
                s->ahead_re[n][k] = s->in_re[n][k];
                s->ahead_im[n][k] = s->in_im[n][k];
            }
        return s;
    }();
    if (size < 1) return 0;
    const int top = 5 + (data[0] & 63) % 60;
    const bool every = (data[0] & 64) != 0;
    ps_init(st->ps);
    size_t at = 1;
    std::vector<uint8_t> span;
    for (int frame = 0; frame < MAX_FRAMES && at + 2 <= size; ++frame) {
        const size_t bits = size_t(data[at]) << 8 | data[at + 1];
        at += 2;
        const size_t bytes = std::min((bits + 7) / 8, size - at);
        span.assign(data + at, data + at + bytes);
        at += bytes;
        ps_read_data(st->ps, span.data(), span.size(), 0, std::min(bits, bytes * 8));
        const bool last = frame + 1 == MAX_FRAMES || at + 2 > size;
        if (!every && !last) {
            st->ps.frame_read = false; // as ps_apply leaves it: the next frame holds or reads
            continue;
        }
        std::memcpy(st->re, st->in_re, sizeof st->re);
        std::memcpy(st->im, st->in_im, sizeof st->im);
        ps_apply(st->ps, st->re, st->im, st->right_re, st->right_im, PS_MAX_SLOTS, st->ahead_re,
                 st->ahead_im, top);
        for (int n = 0; n < PS_MAX_SLOTS; ++n)
            for (int k = 0; k < PS_QMF_BANDS; ++k)
                if (!std::isfinite(st->re[n][k]) || !std::isfinite(st->im[n][k]) ||
                    !std::isfinite(st->right_re[n][k]) || !std::isfinite(st->right_im[n][k]))
                    __builtin_trap();
    }
    return 0;
}
