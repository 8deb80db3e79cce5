#include "transport/loas_scan.h"

#include "transport/loas.h"
#include "transport/scan_window.h"

namespace {

// What an element search looks at from a candidate sync word: two elements of the largest
// length.
constexpr size_t SEARCH_SPAN = 2 * (3 + 8191) + 3;

// The bytes of the element at `p` (sync word, length and AudioMuxElement), or 0.
size_t element_bytes(const uint8_t *p, size_t avail) {
    if (avail < 3 || p[0] != 0x56 || (p[1] & 0xE0) != 0xE0) return 0;
    const size_t length = (size_t(p[1] & 0x1F) << 8) | p[2];
    return length == 0 ? 0 : 3 + length;
}

// An element at `q` whose length ends on another element or exactly on the end of the source.
bool element_at(scan_window &w, uint64_t q) {
    size_t avail;
    const uint8_t *p = w.get(q, SEARCH_SPAN, avail);
    const size_t n = element_bytes(p, avail);
    if (n == 0) return false;
    if (q + n == w.r.size) return true;
    return q + n < w.r.size && n < avail && element_bytes(p + n, avail - n) != 0;
}

// An element's StreamMuxConfig, if it carries one, read as the framing reads it.
mux_read element_config(const uint8_t *p, size_t n, mux_config &m, bool &present) {
    bit_reader br;
    bit_reader_init(br, p + 3, n - 3);
    present = read_bit(br) == 0; // useSameStreamMux
    if (!present) return mux_read::ok;
    char why[160];
    return read_stream_mux_config(br, m, why, sizeof why);
}

} // namespace

void loas_scan(file_reader &r, uint64_t start, loas_scan_result &out) {
    out = loas_scan_result{};
    scan_window w(r);
    uint64_t pos = start;
    // Frames of each element: the configuration in force's (the elements before the first
    // configuration are decoded with it).
    int32_t sub_frames = 0;
    uint64_t before_config = 0;
    int32_t object_type = 0;
    uint32_t sample_rate = 0;
    const auto count = [&](uint64_t elements) {
        if (sub_frames == 0)
            before_config += elements;
        else
            out.frames += elements * uint64_t(sub_frames);
    };
    while (pos < r.size) {
        size_t avail;
        const uint8_t *p = w.get(pos, 16, avail);
        size_t n = element_bytes(p, avail);
        if (n != 0) {
            if (pos + n > r.size) {
                out.cut_frames = uint32_t(sub_frames > 0 ? sub_frames : 1);
                break;
            }
            p = w.get(pos, n, avail);
            mux_config m;
            bool present = false;
            const mux_read res = element_config(p, n < avail ? n : avail, m, present);
            if (present && res == mux_read::unsupported) {
                out.form_changed = true;
                break;
            }
            if (present && res == mux_read::ok) {
                if (sub_frames == 0) {
                    object_type = m.asc.object_type;
                    sample_rate = m.asc.sample_rate;
                    out.frames += before_config * uint64_t(m.sub_frames);
                    before_config = 0;
                } else if (m.asc.object_type != object_type || m.asc.sample_rate != sample_rate) {
                    out.form_changed = true;
                    break;
                }
                sub_frames = m.sub_frames;
            }
            // A damaged configuration: the element's frames become silence of the last one's.
            count(1);
            out.elements += 1;
            out.element_bytes += n;
            pos += n;
            continue;
        }
        // The next element, searched for byte by byte; a damaged sync word whose length leads
        // exactly to it counts as an element, as the decoder delivers its frames as silence.
        const uint64_t lost_end = avail >= 3 ? pos + 3 + ((uint64_t(p[1] & 0x1F) << 8) | p[2]) : 0;
        uint64_t q = pos + 1;
        while (q + 3 <= r.size && !element_at(w, q)) ++q;
        if (q + 3 > r.size) break; // trailing bytes (a tag)
        if (lost_end == q) {
            out.elements += 1;
            count(1);
        }
        ++out.resyncs;
        pos = q;
    }
    if (before_config > 0) out.frames += before_config; // no configuration met: one frame each
}
