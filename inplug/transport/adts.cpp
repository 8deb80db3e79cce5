#include "transport/adts.h"

#include <initializer_list>

#include "frame_format.h"

namespace {

bool consistent_with_first(const adts_framing &a, const adts_header &h) {
    const adts_header &f = a.first;
    return h.id == f.id && h.sampling_index == f.sampling_index && h.profile == f.profile;
}

bool plausible_header(const adts_framing &a, const file_reader &r, size_t at, adts_header &h) {
    return at < r.count && peek_adts_header(r.window + at, r.count - at, a.layout_bits, h) &&
           consistent_with_first(a, h);
}

// Whether a frame starts at window index `at`: a consistent header whose frame length ends on
// another consistent header or exactly on the end of the source.
bool valid_frame_at(const adts_framing &a, const file_reader &r, size_t at) {
    adts_header h;
    if (!plausible_header(a, r, at, h)) return false;
    const uint64_t end = r.window_offset + at + uint64_t(h.frame_length);
    if (end == r.size) return true;
    if (end > r.size) return false;
    const size_t next = at + size_t(h.frame_length);
    if (next + 8 > r.count) return !r.exhausted; // beyond the window: cannot tell yet
    adts_header n;
    return plausible_header(a, r, next, n);
}

// Whether a run of frames of another form starts at window index `at`: three headers in either
// layout, consistent with each other (or ending the source) but not with the stream's first
// header. Such frames (a second file of another sampling rate appended to the first) cannot be
// delivered in the stream's output format.
bool foreign_run_at(const adts_framing &a, const file_reader &r, size_t at, adts_header &found) {
    for (int layout : {ADTS_LAYOUT_CURRENT, ADTS_LAYOUT_EMPHASIS}) {
        adts_header first;
        if (!peek_adts_header(r.window + at, r.count - at, layout, first)) continue;
        if (layout == a.layout_bits && consistent_with_first(a, first)) continue;
        size_t next = at + size_t(first.frame_length);
        int chain = 1;
        while (chain < 3 && r.window_offset + next != r.size) {
            adts_header h;
            if (next + 8 > r.count ||
                !peek_adts_header(r.window + next, r.count - next, layout, h) || h.id != first.id ||
                h.sampling_index != first.sampling_index || h.profile != first.profile)
                break;
            next += size_t(h.frame_length);
            ++chain;
        }
        if (chain == 3 || r.window_offset + next == r.size) {
            found = first;
            return true;
        }
    }
    return false;
}

enum class search_result { found, end, foreign };

// Finds the first frame that starts after window index `from`, and answers found with its
// window index in `at`; foreign when a run of frames of another form comes first (`at` is its
// start, `foreign` its first header); end when the source holds neither. Window indices before
// the answer may move (the window slides). The lost position is kept only while a frame could
// still reach from it to the search position; beyond that it is dropped, so the window always
// slides and the search ends.
search_result find_next_frame(const adts_framing &a, file_reader &r, size_t from, size_t &lost_at,
                              size_t &at, adts_header &foreign) {
    constexpr size_t longest_frame = 8191;
    at = from;
    for (;;) {
        const uint8_t *p = r.window;
        while (at + 1 < r.count && !(p[at] == 0xFF && (p[at + 1] & 0xF0) == 0xF0)) ++at;
        if (at + 8 > r.count || (at + READ_AHEAD_BYTES > r.count && !r.exhausted)) {
            if (r.exhausted) return search_result::end;
            if (lost_at < at && at - lost_at > longest_frame) lost_at = at;
            const size_t keep = lost_at < at ? lost_at : at;
            const size_t dropped = file_reader_slide(r, keep);
            at -= dropped;
            lost_at -= dropped;
            continue;
        }
        if (valid_frame_at(a, r, at)) return search_result::found;
        if (foreign_run_at(a, r, at, foreign)) return search_result::foreign;
        ++at;
    }
}

enum class frame_start { ok, end, silence };

// The stream ends where frames of another form begin; the decoder says so.
void note_foreign_run(transport_cursor &c, uint64_t offset, const adts_header &h) {
    c.events.form_changed = true;
    c.events.form_change_offset = offset;
    c.events.form_change_rate = h.sampling_index < 12 ? sampling_rates[h.sampling_index] : 0;
}

// Reads the ADTS header of the next frame. Where no frame starts, searches from just after the
// last frame's start for the next one. The lost position counts as a frame with a damaged
// header (silence of its blocks) when its length field leads exactly to the frame found, and
// as bytes that belong to no frame otherwise.
frame_start begin_adts_frame(adts_framing &a, transport_cursor &c, file_reader &r) {
    size_t at = size_t((c.pos + 7) >> 3);
    if (at >= r.count) return frame_start::end;
    adts_header head;
    const bool plausible = plausible_header(a, r, at, head);
    if (plausible && r.window_offset + at + uint64_t(head.frame_length) > r.size)
        return frame_start::end; // the cut-off last frame of a truncated file
    if (!plausible) {
        size_t lost_at = at;
        size_t from = at + 1;
        if (a.frame_start >= r.window_offset && a.frame_start - r.window_offset < at)
            from = size_t(a.frame_start - r.window_offset) + 1;
        size_t found = 0;
        adts_header foreign;
        switch (find_next_frame(a, r, from, lost_at, found, foreign)) {
        case search_result::end:
            return frame_start::end;
        case search_result::foreign:
            note_foreign_run(c, r.window_offset + found, foreign);
            return frame_start::end;
        case search_result::found:
            break;
        }
        bit_reader probe;
        adts_header lost;
        bool damaged = false;
        if (lost_at < r.count && found > lost_at) {
            // Its fields as they stand, whatever the sync word says.
            bit_reader_init(probe, r.window + lost_at, r.count - lost_at);
            skip_bits(probe, 12);
            read_adts_fields(probe, a.layout_bits, lost);
            damaged = lost_at + size_t(lost.frame_length) == found;
        }
        c.events.continuity_lost = true;
        a.frame_start = r.window_offset + found;
        c.pos = uint64_t(found) * 8;
        if (damaged) {
            a.silent_blocks = (lost.raw_blocks & 3) + 1;
            return frame_start::silence;
        }
        at = found;
    }
    // A plausible header starts at `at` (checked above, or by the search): its fields again from
    // the bytes, the reader only for what follows them.
    adts_header h;
    peek_adts_header(r.window + at, r.count - at, a.layout_bits, h);
    bit_reader br;
    bit_reader_init(br, r.window, r.count);
    br.pos = uint64_t(at) * 8 + uint64_t(a.layout_bits);
    // adts_error_check / adts_header_error_check: raw_data_block_position words and the CRC.
    if (!h.protection_absent) skip_bits(br, 16u * uint64_t(h.raw_blocks) + 16u);
    c.pos = br.pos;
    a.block_crc = !h.protection_absent && h.raw_blocks > 0;
    a.blocks_left = h.raw_blocks + 1;
    a.frame_start = r.window_offset + at;
    a.frame_end = a.frame_start + uint64_t(h.frame_length);
    c.frame_begin = a.frame_start;
    c.frame_end = a.frame_end;
    return frame_start::ok;
}

} // namespace

// Decides the ADTS layout from the first header: the one whose frame length ends on the next
// sync word, or on the end of a one-frame file.
void adts_open(adts_framing &a, transport_cursor &c, const file_reader &r, size_t start,
               audio_config &config) {
    const uint8_t *p = r.window + start;
    const size_t n = r.count - start;
    a.frame_start = r.window_offset + uint64_t(start);
    c.pos = uint64_t(start) * 8;
    a.layout_bits = ADTS_LAYOUT_CURRENT;
    for (int layout : {ADTS_LAYOUT_CURRENT, ADTS_LAYOUT_EMPHASIS}) {
        adts_header h;
        if (!peek_adts_header(p, n, layout, h)) continue;
        const size_t len = size_t(h.frame_length);
        const bool ends_file = r.window_offset + start + len == r.size;
        const bool next_sync = len + 1 < n && p[len] == 0xFF && (p[len + 1] & 0xF0) == 0xF0;
        if (ends_file || next_sync) {
            a.layout_bits = layout;
            break;
        }
    }
    adts_header h;
    bit_reader br;
    bit_reader_init(br, p, n < 16 ? n : 16);
    if (!read_adts_header(br, a.layout_bits, h)) return;
    a.first = h;
    config.object_type = h.profile + 1;
    config.object_type_known = true;
    config.channel_configuration = h.channel_configuration;
    if (h.sampling_index >= 12) return;
    config.sampling_index = h.sampling_index;
    const int32_t rate = sampling_rates[h.sampling_index];
    // Bit rate from the first frames in the window.
    uint64_t bytes = 0;
    uint64_t blocks = 0;
    size_t pos = 0;
    for (int frames = 0; frames < 64; ++frames) {
        adts_header f;
        if (!peek_adts_header(p + pos, n - pos, a.layout_bits, f)) break;
        if (pos + size_t(f.frame_length) > n) break;
        bytes += uint64_t(f.frame_length);
        blocks += uint64_t(f.raw_blocks) + 1;
        pos += size_t(f.frame_length);
    }
    // Each raw data block is one core frame at the header's rate.
    if (blocks)
        config.bit_rate = int32_t(bytes * 8 * uint64_t(rate) / (blocks * CORE_FRAME_SAMPLES));
}

namespace {

// The window index of the first run of three consistent frames in the window (or of frames that
// end the file), or -1.
long find_adts_start(const file_reader &r) {
    const size_t limit = r.count;
    for (size_t q = 0; q + 8 <= limit; ++q) {
        if (!(r.window[q] == 0xFF && (r.window[q + 1] & 0xF0) == 0xF0)) continue;
        for (int layout : {ADTS_LAYOUT_CURRENT, ADTS_LAYOUT_EMPHASIS}) {
            adts_header first;
            if (!peek_adts_header(r.window + q, limit - q, layout, first)) continue;
            size_t at = q + size_t(first.frame_length);
            int chain = 1;
            while (chain < 3) {
                if (r.window_offset + at == r.size) break;
                adts_header h;
                if (at + 8 > limit || !peek_adts_header(r.window + at, limit - at, layout, h) ||
                    h.sampling_index != first.sampling_index || h.profile != first.profile ||
                    h.id != first.id)
                    break;
                at += size_t(h.frame_length);
                ++chain;
            }
            if (chain == 3 || r.window_offset + at == r.size) return long(q);
        }
    }
    return -1;
}

} // namespace

// Junk of any length may stand before the first frame (a broken download): the search goes on
// through the whole source, keeping enough of each window for a run of frames that starts near
// its end.
long adts_locate_start(file_reader &r, uint64_t origin) {
    constexpr size_t overlap = 3 * 8192 + 8; // three frames of the largest length and a header
    long start = find_adts_start(r);
    while (start < 0 && !r.exhausted && r.count > overlap) {
        file_reader_slide(r, r.count - overlap);
        start = find_adts_start(r);
    }
    if (start < 0 && r.window_offset != origin) file_reader_seek(r, origin);
    return start;
}

unit_status adts_next_unit(adts_framing &a, transport_cursor &c, file_reader &r, access_unit &au) {
    if (a.silent_blocks > 0) {
        a.silent_blocks -= 1;
        return unit_status::silence;
    }
    if (a.blocks_left == 0) {
        cursor_keep_window(c, r, a.frame_start);
        switch (begin_adts_frame(a, c, r)) {
        case frame_start::end:
            return unit_status::end;
        case frame_start::silence:
            a.silent_blocks -= 1;
            return unit_status::silence;
        case frame_start::ok:
            break;
        }
    }
    // The block may use the bytes of its own frame only.
    au = {r.window, size_t(a.frame_end - r.window_offset), c.pos};
    return unit_status::unit;
}

bool adts_unit_done(adts_framing &a, transport_cursor &c, const file_reader &r, bool decoded,
                    uint64_t end_bit) {
    c.pos = end_bit;
    a.blocks_left -= 1;
    if (decoded && a.block_crc) c.pos += 16; // adts_raw_data_block_error_check
    if (!decoded) {
        // The rest of the frame becomes silence of its duration; decoding goes on after it.
        a.silent_blocks = a.blocks_left;
        a.blocks_left = 0;
        c.events.continuity_lost = true;
    }
    if (a.blocks_left == 0) c.pos = (a.frame_end - r.window_offset) * 8;
    return true;
}
