#include "transport/loas.h"

#include <cstdio>
#include <cstring>

#include "bit_reader.h"
#include "frame_format.h"
#include "transport/audio_specific_config.h"

namespace {

// The bytes of an element from its sync word on (three bytes of sync word and length, then the
// AudioMuxElement), or 0 when none starts at window index `at`.
size_t element_bytes_at(const file_reader &r, size_t at) {
    if (at + 3 > r.count) return 0;
    const uint8_t *p = r.window + at;
    if (p[0] != 0x56 || (p[1] & 0xE0) != 0xE0) return 0;
    const size_t length = (size_t(p[1] & 0x1F) << 8) | p[2];
    return length == 0 ? 0 : 3 + length; // an element holds at least useSameStreamMux
}

// Whether an element starts at `at` whose length ends on another element or exactly on the end of
// the source.
bool valid_element_at(const file_reader &r, size_t at) {
    const size_t n = element_bytes_at(r, at);
    if (n == 0) return false;
    const uint64_t end = r.window_offset + at + n;
    if (end == r.size) return true;
    if (end > r.size) return false;
    const size_t next = at + n;
    if (next + 3 > r.count) return !r.exhausted; // beyond the window: cannot tell yet
    return element_bytes_at(r, next) != 0;
}

uint32_t latm_get_value(bit_reader &br) {
    const int bytes = int(read_bits(br, 2)) + 1; // bytesForValue
    uint32_t value = 0;
    for (int i = 0; i < bytes; ++i) value = (value << 8) | read_bits(br, 8);
    return value;
}

// Copies `bytes` bytes from bit `bit` of the reader's span into dst (zeros past the span).
void copy_bits(const bit_reader &src, uint64_t bit, size_t bytes, uint8_t *dst) {
    const size_t first = size_t(bit >> 3);
    const int shift = int(bit & 7);
    if (shift == 0 && first + bytes <= src.size) {
        std::memcpy(dst, src.data + first, bytes);
        return;
    }
    if (first + bytes + 1 <= src.size) { // each byte from two, the span holding both
        const uint8_t *p = src.data + first;
        for (size_t i = 0; i < bytes; ++i)
            dst[i] = uint8_t((p[i] << shift) | (p[i + 1] >> (8 - shift)));
        return;
    }
    bit_reader br = src;
    br.pos = bit;
    for (size_t i = 0; i < bytes; ++i) dst[i] = uint8_t(read_bits(br, 8));
}

// Reads a StreamMuxConfig from the reader's position; `why` says what a refused one holds.
} // namespace

mux_read read_stream_mux_config(bit_reader &br, mux_config &m, char *why, size_t why_size) {
    m.version = int32_t(read_bit(br));
    const int32_t version_a = m.version == 1 ? int32_t(read_bit(br)) : 0;
    if (version_a != 0) {
        std::snprintf(why, why_size, "LOAS stream of audioMuxVersionA 1: not decoded");
        return mux_read::unsupported;
    }
    if (m.version == 1) latm_get_value(br); // taraBufferFullness
    const bool same_time_framing = read_bit(br) != 0;
    m.sub_frames = int32_t(read_bits(br, 6)) + 1;
    const int32_t programs = int32_t(read_bits(br, 4)) + 1;
    const int32_t layers = int32_t(read_bits(br, 3)) + 1;
    if (programs > 1 || layers > 1) {
        std::snprintf(why, why_size,
                      "LOAS stream of %d program%s and %d layer%s: only one program of one layer "
                      "is decoded",
                      int(programs), programs > 1 ? "s" : "", int(layers), layers > 1 ? "s" : "");
        return mux_read::unsupported;
    }
    if (!same_time_framing) {
        std::snprintf(why, why_size, "LOAS stream of chunked payloads: not decoded");
        return mux_read::unsupported;
    }
    // The AudioSpecificConfig of the one layer: its length given in version 1 (fill bits may
    // follow it), found by reading it in version 0.
    uint8_t bytes[ASC_MAX_BYTES];
    const uint64_t asc_bit = br.pos;
    uint64_t asc_bits = 0;
    size_t take = 0;
    if (m.version == 1) {
        asc_bits = latm_get_value(br);
        take = size_t((asc_bits + 7) / 8);
        if (asc_bits == 0 || take > ASC_MAX_BYTES) return mux_read::damaged;
        copy_bits(br, br.pos, take, bytes);
        if (asc_bits & 7) bytes[take - 1] &= uint8_t(0xFF00 >> (asc_bits & 7));
    } else {
        const int64_t left = bits_left(br) / 8;
        if (left <= 0) return mux_read::damaged;
        take = size_t(left) < ASC_MAX_BYTES ? size_t(left) : ASC_MAX_BYTES;
        copy_bits(br, asc_bit, take, bytes);
    }
    char line[128];
    const asc_result res = read_audio_specific_config(bytes, take, m.asc, line, sizeof line);
    if (res == asc_result::damaged) return mux_read::damaged;
    if (res == asc_result::unsupported) {
        std::snprintf(why, why_size, "LOAS stream: %s", line);
        return mux_read::unsupported;
    }
    if (m.version == 1) {
        if (m.asc.bits_used > asc_bits) return mux_read::damaged;
        skip_bits(br, asc_bits); // the configuration and its fill bits
    } else {
        skip_bits(br, m.asc.bits_used);
    }
    const int32_t frame_length_type = int32_t(read_bits(br, 3));
    if (frame_length_type != 0) {
        std::snprintf(why, why_size,
                      "LOAS stream of frameLengthType %d (frames of fixed or coded length): only "
                      "frames with payload length info are decoded",
                      int(frame_length_type));
        return mux_read::unsupported;
    }
    read_bits(br, 8); // latmBufferFullness
    m.other_data_bits = 0;
    if (read_bit(br)) { // otherDataPresent
        if (m.version == 1) {
            m.other_data_bits = latm_get_value(br);
        } else {
            bool more = true;
            for (int i = 0; more && i < 4; ++i) {
                more = read_bit(br) != 0; // otherDataLenEsc
                m.other_data_bits = (m.other_data_bits << 8) + read_bits(br, 8);
            }
            if (more) return mux_read::damaged;
        }
    }
    if (read_bit(br)) read_bits(br, 8); // crcCheckPresent, crcCheckSum
    return bits_overrun(br) ? mux_read::damaged : mux_read::ok;
}

namespace {

void take_mux_config(loas_framing &l, const mux_config &m) {
    l.mux_version = m.version;
    l.sub_frames = m.sub_frames;
    l.other_data_bits = m.other_data_bits;
    l.channel_config = m.asc.channel_config;
}

// A reader over the AudioMuxElement of the element at window index `at` (`n` bytes in all).
bit_reader element_reader(const file_reader &r, size_t at, size_t n) {
    bit_reader br;
    bit_reader_init(br, r.window + at + 3, n - 3);
    return br;
}

enum class search_result { found, end };

// Finds the first element that starts after window index `from` (as the ADTS search does: the
// lost position is kept only while an element could still reach from it to the search
// position, so the window always slides and the search ends).
search_result find_next_element(file_reader &r, size_t from, size_t &lost_at, size_t &at) {
    constexpr size_t longest = 3 + LOAS_MAX_PAYLOAD;
    at = from;
    for (;;) {
        const uint8_t *p = r.window;
        while (at + 1 < r.count && !(p[at] == 0x56 && (p[at + 1] & 0xE0) == 0xE0)) ++at;
        if (at + 3 > r.count || (at + READ_AHEAD_BYTES > r.count && !r.exhausted)) {
            if (r.exhausted) return search_result::end;
            if (lost_at < at && at - lost_at > longest) lost_at = at;
            const size_t keep = lost_at < at ? lost_at : at;
            const size_t dropped = file_reader_slide(r, keep);
            at -= dropped;
            lost_at -= dropped;
            continue;
        }
        if (valid_element_at(r, at)) return search_result::found;
        ++at;
    }
}

enum class element_start { ok, end, silence };

void end_with_form_change(transport_cursor &c, uint64_t offset, uint32_t rate) {
    c.events.form_changed = true;
    c.events.form_change_offset = offset;
    c.events.form_change_rate = int32_t(rate);
}

// Reads the sync word, length and (when present) StreamMuxConfig of the next element; where no
// element starts, searches from just after the last element's start for the next one. The lost
// position counts as an element with a damaged sync word (silence of its frames) when its length
// leads exactly to the element found.
element_start begin_element(loas_framing &l, transport_cursor &c, file_reader &r) {
    size_t at = size_t((c.pos + 7) >> 3);
    if (at >= r.count) return element_start::end;
    size_t n = element_bytes_at(r, at);
    if (n && r.window_offset + at + n > r.size) return element_start::end; // cut-off last one
    if (n == 0) {
        size_t lost_at = at;
        size_t from = at + 1;
        if (l.element_start >= r.window_offset && l.element_start - r.window_offset < at)
            from = size_t(l.element_start - r.window_offset) + 1;
        size_t found = 0;
        if (find_next_element(r, from, lost_at, found) == search_result::end)
            return element_start::end;
        c.events.continuity_lost = true;
        l.element_start = r.window_offset + found;
        c.pos = uint64_t(found) * 8;
        if (lost_at + 3 <= r.count && found > lost_at) {
            const uint8_t *p = r.window + lost_at;
            const size_t length = (size_t(p[1] & 0x1F) << 8) | p[2];
            if (lost_at + 3 + length == found) {
                l.silent_blocks = l.sub_frames;
                return element_start::silence;
            }
        }
        at = found;
        n = element_bytes_at(r, at);
    }
    l.element_start = r.window_offset + at;
    l.element_end = l.element_start + n;
    l.elements += 1;
    bit_reader br = element_reader(r, at, n);
    if (!read_bit(br)) { // useSameStreamMux 0: a StreamMuxConfig follows
        mux_config m;
        char why[160];
        switch (read_stream_mux_config(br, m, why, sizeof why)) {
        case mux_read::damaged:
            // The element's frames become silence; the next configuration is awaited as the
            // last one stays in force.
            l.silent_blocks = l.sub_frames;
            c.events.continuity_lost = true;
            c.pos = uint64_t(at + n) * 8;
            return element_start::silence;
        case mux_read::unsupported:
            end_with_form_change(c, l.element_start, 0);
            return element_start::end;
        case mux_read::ok:
            break;
        }
        if (m.asc.object_type != l.object_type || m.asc.sample_rate != l.sample_rate) {
            end_with_form_change(c, l.element_start, m.asc.sample_rate);
            return element_start::end;
        }
        take_mux_config(l, m);
    }
    l.blocks_left = l.sub_frames;
    l.next_bit = uint64_t(at + 3) * 8 + br.pos;
    c.frame_begin = l.element_start;
    c.frame_end = l.element_end;
    c.pos = uint64_t(at) * 8;
    return element_start::ok;
}

} // namespace

long loas_find_start(const file_reader &r) {
    for (size_t q = 0; q + 3 <= r.count; ++q) {
        if (!(r.window[q] == 0x56 && (r.window[q + 1] & 0xE0) == 0xE0)) continue;
        size_t at = q;
        int chain = 0;
        while (chain < 3) {
            const size_t n = element_bytes_at(r, at);
            if (n == 0) break;
            at += n;
            ++chain;
            if (r.window_offset + at == r.size) break;
        }
        if (chain == 3 || (chain > 0 && r.window_offset + at == r.size)) return long(q);
    }
    return -1;
}

loas_open_result loas_open(loas_framing &l, transport_cursor &c, const file_reader &r, size_t start,
                           audio_config &config) {
    l.message[0] = '\0';
    // The first element that carries a configuration.
    size_t at = start;
    mux_config m;
    for (;;) {
        const size_t n = element_bytes_at(r, at);
        if (n == 0 || at + n > r.count) {
            std::snprintf(l.message, sizeof l.message,
                          "LOAS stream without a StreamMuxConfig in its first elements");
            return loas_open_result::refused;
        }
        bit_reader br = element_reader(r, at, n);
        if (!read_bit(br)) {
            const mux_read res = read_stream_mux_config(br, m, l.message, sizeof l.message);
            if (res == mux_read::unsupported) return loas_open_result::refused;
            if (res == mux_read::ok) break;
        }
        at += n;
    }
    take_mux_config(l, m);
    l.object_type = m.asc.object_type;
    l.sampling_index = m.asc.sampling_index;
    l.sample_rate = m.asc.sample_rate;
    l.he_aac = m.asc.he_aac;
    l.parametric_stereo = m.asc.parametric_stereo;
    // The elements before it use the same configuration (a broadcast repeats it unchanged): the
    // stream starts at its first whole element.
    l.element_start = r.window_offset + start;
    l.element_end = l.element_start;
    c.pos = uint64_t(start) * 8;

    audio_config_from_asc(m.asc, config);
    // Bit rate from the elements in the window.
    uint64_t bytes = 0;
    uint64_t elements = 0;
    for (size_t q = at; elements < 64;) {
        const size_t n = element_bytes_at(r, q);
        if (n == 0 || q + n > r.count) break;
        bytes += n;
        elements += 1;
        q += n;
    }
    const uint64_t frames = elements * uint64_t(l.sub_frames);
    if (frames)
        config.bit_rate =
            int32_t(bytes * 8 * uint64_t(m.asc.sample_rate) / (frames * CORE_FRAME_SAMPLES));
    return loas_open_result::ok;
}

unit_status loas_next_unit(loas_framing &l, transport_cursor &c, file_reader &r, access_unit &au) {
    if (l.silent_blocks > 0) {
        l.silent_blocks -= 1;
        return unit_status::silence;
    }
    if (l.blocks_left == 0) {
        cursor_keep_window(c, r, l.element_start);
        switch (begin_element(l, c, r)) {
        case element_start::end:
            return unit_status::end;
        case element_start::silence:
            l.silent_blocks -= 1;
            return unit_status::silence;
        case element_start::ok:
            break;
        }
    }
    // PayloadLengthInfo, then the payload, inside the element.
    bit_reader br;
    bit_reader_init(br, r.window, size_t(l.element_end - r.window_offset));
    br.pos = l.next_bit;
    uint32_t length = 0;
    uint32_t step = 255;
    while (step == 255 && length <= LOAS_MAX_PAYLOAD) {
        step = read_bits(br, 8);
        length += step;
    }
    if (length > LOAS_MAX_PAYLOAD || int64_t(length) * 8 > bits_left(br)) {
        // A damaged element: the rest of its frames become silence.
        l.silent_blocks = l.blocks_left - 1;
        l.blocks_left = 0;
        c.events.continuity_lost = true;
        c.pos = (l.element_end - r.window_offset) * 8;
        return unit_status::silence;
    }
    copy_bits(br, br.pos, length, l.payload);
    l.payload_size = length;
    l.next_bit = br.pos + uint64_t(length) * 8;
    au = {l.payload, length, 0};
    return unit_status::unit;
}

bool loas_unit_done(loas_framing &l, transport_cursor &c, const file_reader &r, bool decoded) {
    l.blocks_left -= 1;
    if (!decoded) {
        // The rest of the element becomes silence of its duration; decoding goes on after it.
        l.silent_blocks = l.blocks_left;
        l.blocks_left = 0;
        c.events.continuity_lost = true;
    }
    // Other data and the byte alignment after the last payload are passed over with the rest.
    if (l.blocks_left == 0) c.pos = (l.element_end - r.window_offset) * 8;
    return true;
}
