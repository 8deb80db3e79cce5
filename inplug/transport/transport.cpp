#include "transport/transport.h"

#include <cstring>

#include "transport/adif.h"
#include "transport/foreign_content.h"
#include "transport/raw.h"

namespace {

// Size of an ID3v2 tag at the start of the window, or 0.
size_t id3v2_size(const uint8_t *p, size_t n) {
    if (n < 10 || std::memcmp(p, "ID3", 3) != 0 || p[3] == 0xFF || p[4] == 0xFF) return 0;
    if ((p[6] | p[7] | p[8] | p[9]) & 0x80) return 0;
    size_t body = (size_t(p[6]) << 21) | (size_t(p[7]) << 14) | (size_t(p[8]) << 7) | p[9];
    const bool footer = (p[5] & 0x10) != 0;
    return 10 + body + (footer ? 10 : 0);
}

} // namespace

open_form transport_open(transport_state &t, file_reader &r, audio_config &config,
                         const char *&kind) {
    std::memset(&t, 0, sizeof t);
    kind = nullptr;
    // An MP4 file is known by its boxes whatever it holds, before any other form is looked for.
    if (mp4_recognise(r.window, r.count)) {
        switch (mp4_open_form(t.mp4, r, config)) {
        case mp4_form_open::ok:
            t.mode = stream_mode::mp4;
            return open_form::ok;
        case mp4_form_open::refused:
            kind = t.mp4.reader.message;
            return open_form::refused;
        case mp4_form_open::not_mp4:
            break;
        }
    }
    // An ID3v2 tag in front of the stream (as many tools write before ADTS) is skipped.
    uint64_t skip = id3v2_size(r.window, r.count);
    while (skip > 0 && r.count > 0) {
        const size_t step = skip < r.count ? size_t(skip) : r.count;
        file_reader_slide(r, step);
        skip -= step;
    }
    uint8_t first[4];
    for (int i = 0; i < 4; ++i) first[i] = size_t(i) < r.count ? r.window[i] : 0xFF;
    t.mode = detect_stream_mode(first);
    if (t.mode != stream_mode::adif) {
        kind = foreign_content_kind(r.window, r.count);
        if (kind) return open_form::not_aac;
    }

    if (t.mode == stream_mode::adif) {
        bit_reader br;
        bit_reader_init(br, r.window, r.count);
        adif_read_header(br, t.adif, config);
        byte_align(br);
        t.pos = br.pos;
        return open_form::ok;
    }
    const long start = t.mode == stream_mode::adts ? 0 : adts_locate_start(r, r.window_offset);
    if (start >= 0) {
        t.mode = stream_mode::adts;
        adts_open(t, r, size_t(start), config);
        t.adts.frame_start = r.window_offset + uint64_t(start);
        t.pos = uint64_t(start) * 8;
    }
    return open_form::ok;
}

// Each form answers through its own pair of functions; a new form adds its pair here.
unit_status transport_next_unit(transport_state &t, file_reader &r, access_unit &au) {
    if (t.mode == stream_mode::adts) return adts_next_unit(t, r, au);
    if (t.mode == stream_mode::mp4) return mp4_next_unit(t, r, au);
    return raw_next_unit(t, r, au);
}

bool transport_unit_done(transport_state &t, file_reader &r, bool decoded, uint64_t end_bit) {
    if (t.mode == stream_mode::adts) return adts_unit_done(t, r, decoded, end_bit);
    if (t.mode == stream_mode::mp4) {
        // Each sample stands alone: one that cannot be decoded becomes silence.
        mp4_unit_done(t);
        return true;
    }
    return raw_unit_done(t, decoded, end_bit);
}

void transport_set_frame_format(transport_state &t, const frame_format &format) {
    if (t.mode == stream_mode::mp4) mp4_set_frame_format(t.mp4, format);
}

void transport_frame_span(transport_state &t, int32_t samples, int32_t &first, int32_t &count) {
    first = 0;
    count = samples;
    if (t.mode == stream_mode::mp4) mp4_frame_span(t.mp4, samples, first, count);
}

bool transport_next_frame_whole(const transport_state &t, int32_t samples) {
    return t.mode != stream_mode::mp4 ||
           (t.mp4.skip_left == 0 && t.mp4.play_left >= uint64_t(samples));
}

uint64_t transport_position(const transport_state &t, const file_reader &r) {
    return r.window_offset + (t.pos >> 3);
}

void transport_keep_window(transport_state &t, file_reader &r) {
    size_t byte = size_t(t.pos >> 3);
    if (t.mode == stream_mode::adts && t.adts.frame_start >= r.window_offset &&
        t.adts.frame_start - r.window_offset < byte)
        byte = size_t(t.adts.frame_start - r.window_offset);
    if (!r.exhausted && (byte >= r.count || r.count - byte < READ_AHEAD_BYTES)) {
        const size_t dropped = file_reader_slide(r, byte);
        t.pos -= uint64_t(dropped) * 8;
    }
}
