#include "transport/adts_scan.h"

#include <initializer_list>

#include "transport/scan_window.h"

namespace {

// What a frame search looks at from a candidate sync word: three frames of the largest length
// and a header.
constexpr size_t SEARCH_SPAN = 3 * 8192 + 16;

bool same_stream(const adts_header &a, const adts_header &b) {
    return a.id == b.id && a.sampling_index == b.sampling_index && a.profile == b.profile;
}

struct scan_state {
    scan_window &w;
    int layout_bits;
    const adts_header &first;

    bool consistent_at(uint64_t offset, adts_header &h) {
        size_t avail;
        const uint8_t *p = w.get(offset, 16, avail);
        return peek_adts_header(p, avail, layout_bits, h) && same_stream(h, first);
    }

    // A consistent frame at `q` whose length ends on another consistent header or exactly on
    // the end of the source.
    bool frame_at(uint64_t q) {
        adts_header h, n;
        if (!consistent_at(q, h)) return false;
        const uint64_t end = q + uint64_t(h.frame_length);
        if (end == w.r.size) return true;
        return end < w.r.size && consistent_at(end, n);
    }

    // Three headers of either layout consistent with each other (or ending the source) but not
    // with the stream's first header.
    bool foreign_run_at(uint64_t q) {
        for (int layout : {ADTS_LAYOUT_CURRENT, ADTS_LAYOUT_EMPHASIS}) {
            size_t avail;
            const uint8_t *p = w.get(q, SEARCH_SPAN, avail);
            adts_header head;
            if (!peek_adts_header(p, avail, layout, head)) continue;
            if (layout == layout_bits && same_stream(head, first)) continue;
            size_t next = size_t(head.frame_length);
            int chain = 1;
            while (chain < 3 && q + next != w.r.size) {
                adts_header h;
                if (next >= avail || !peek_adts_header(p + next, avail - next, layout, h) ||
                    !same_stream(h, head))
                    break;
                next += size_t(h.frame_length);
                ++chain;
            }
            if (chain == 3 || q + next == w.r.size) return true;
        }
        return false;
    }
};

enum class found_kind { frame, foreign, end };

found_kind search_from(scan_state &s, uint64_t q, uint64_t &found) {
    const uint64_t size = s.w.r.size;
    while (q + 7 <= size) {
        size_t avail;
        const uint8_t *p = s.w.get(q, SEARCH_SPAN, avail);
        size_t i = 0;
        while (i + 1 < avail && !(p[i] == 0xFF && (p[i + 1] & 0xF0) == 0xF0)) ++i;
        if (i + 1 >= avail) {
            q += i + (i == 0 ? 1 : 0);
            continue;
        }
        q += i;
        if (s.frame_at(q)) {
            found = q;
            return found_kind::frame;
        }
        if (s.foreign_run_at(q)) return found_kind::foreign;
        ++q;
    }
    return found_kind::end;
}

} // namespace

void adts_scan(file_reader &r, uint64_t start, int layout_bits, const adts_header &first,
               adts_scan_result &out) {
    out = adts_scan_result{};
    scan_window w(r);
    scan_state s{w, layout_bits, first};
    uint64_t pos = start;
    while (pos < r.size) {
        adts_header h;
        if (s.consistent_at(pos, h)) {
            if (pos + uint64_t(h.frame_length) > r.size) {
                out.cut_blocks = h.raw_blocks + 1;
                break;
            }
            out.blocks += uint64_t(h.raw_blocks) + 1;
            out.frame_bytes += uint64_t(h.frame_length);
            pos += uint64_t(h.frame_length);
            continue;
        }
        uint64_t found = 0;
        const found_kind kind = search_from(s, pos + 1, found);
        if (kind == found_kind::foreign) out.form_changed = true;
        if (kind != found_kind::frame) break; // trailing bytes (a tag) or another form
        // A damaged header whose length field leads exactly to the frame found: its blocks
        // count, as the decoder delivers them as silence.
        size_t avail;
        const uint8_t *p = w.get(pos, 16, avail);
        if (avail >= 9) {
            bit_reader probe;
            bit_reader_init(probe, p, avail);
            skip_bits(probe, 12);
            adts_header lost;
            read_adts_fields(probe, layout_bits, lost);
            if (pos + uint64_t(lost.frame_length) == found)
                out.blocks += uint64_t(lost.raw_blocks & 3) + 1;
        }
        ++out.resyncs;
        pos = found;
    }
}
