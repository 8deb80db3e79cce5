#include "transport/loas_scan.h"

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

// The first 40 bits of an element's StreamMuxConfig (from audioMuxVersion into its
// AudioSpecificConfig: the rate and layout among them), or false when the element carries none
// (useSameStreamMux) or is too short to tell.
bool config_head(const uint8_t *p, size_t avail, uint64_t &head) {
    if (avail < 9 || (p[3] & 0x80)) return false;
    uint64_t v = 0;
    for (int i = 3; i < 9; ++i) v = v << 8 | p[i];
    head = (v & ((uint64_t(1) << 47) - 1)) >> 7;
    return true;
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

} // namespace

void loas_scan(file_reader &r, uint64_t start, loas_scan_result &out) {
    out = loas_scan_result{};
    scan_window w(r);
    uint64_t pos = start, first_config = 0;
    bool have_config = false;
    while (pos < r.size) {
        size_t avail;
        const uint8_t *p = w.get(pos, 16, avail);
        const size_t n = element_bytes(p, avail);
        if (n != 0) {
            if (pos + n > r.size) {
                out.cut = true;
                break;
            }
            uint64_t head;
            if (config_head(p, avail, head)) {
                if (!have_config) first_config = head;
                out.config_changed = out.config_changed || (have_config && head != first_config);
                have_config = true;
            }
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
        if (lost_end == q) out.elements += 1;
        ++out.resyncs;
        pos = q;
    }
}
