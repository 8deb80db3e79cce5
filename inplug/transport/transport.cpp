#include "transport/transport.h"

#include <cstdio>
#include <cstring>
#include <new>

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

// The framing of a transport stream's AAC payload: LATM's as its stream type says, or as the
// payload shows when a private stream's descriptor leaves it open.
bool open_ts_framing(transport_state &t, audio_config &config) {
    ts_form &ts = *t.ts;
    file_reader &es = ts.es;
    const ts_kind kind = ts.streams[ts.chosen].kind;
    const long loas_start = kind == ts_kind::aac_adts ? -1 : loas_find_start(es);
    if (loas_start >= 0) {
        ts.framing = stream_mode::loas;
        if (loas_open(t.loas, t.cursor, es, size_t(loas_start), config) != loas_open_result::ok) {
            std::snprintf(ts.message, sizeof ts.message, "MPEG-TS: %.140s", t.loas.message);
            return false;
        }
        ts.rate = t.loas.sample_rate;
    } else {
        const long start = adts_locate_start(es, es.window_offset);
        if (start < 0) {
            std::snprintf(ts.message, sizeof ts.message,
                          "MPEG-TS whose AAC stream (PID 0x%X) holds no whole frame",
                          unsigned(ts.pid));
            return false;
        }
        ts.framing = stream_mode::adts;
        adts_open(t.adts, t.cursor, es, size_t(start), config);
        ts.rate = config.sampling_index < 12 ? uint32_t(sampling_rates[config.sampling_index]) : 0;
    }
    ts.last_frame_begin = ~uint64_t(0);
    return true;
}

unit_status framing_next_unit(transport_state &t, stream_mode framing, file_reader &r,
                              access_unit &au) {
    if (framing == stream_mode::adts) return adts_next_unit(t.adts, t.cursor, r, au);
    if (framing == stream_mode::mp4) return mp4_next_unit(t.mp4, t.cursor, r, au);
    if (framing == stream_mode::loas) return loas_next_unit(t.loas, t.cursor, r, au);
    return raw_next_unit(t.cursor, r, au);
}

bool framing_unit_done(transport_state &t, stream_mode framing, file_reader &r, bool decoded,
                       uint64_t end_bit) {
    if (framing == stream_mode::adts) return adts_unit_done(t.adts, t.cursor, r, decoded, end_bit);
    if (framing == stream_mode::mp4) {
        // Each sample stands alone: one that cannot be decoded becomes silence.
        mp4_unit_done(t.mp4, t.cursor);
        return true;
    }
    if (framing == stream_mode::loas) return loas_unit_done(t.loas, t.cursor, r, decoded);
    return raw_unit_done(t.cursor, decoded, end_bit);
}

// A transport stream's units: its framing's, with silence for the frames its lost packets took
// (owed before the frame that follows them) and for a frame with bytes missing inside.
unit_status ts_next_unit(transport_state &t, access_unit &au) {
    ts_form &ts = *t.ts;
    for (;;) {
        if (ts.silence_owed > 0) {
            ts.silence_owed -= 1;
            ts.blocks += 1;
            return unit_status::silence;
        }
        if (ts.unit_held) {
            ts.unit_held = false;
            au = ts.held;
            ts.blocks += 1;
            return unit_status::unit;
        }
        access_unit next;
        const unit_status s = framing_next_unit(t, ts.framing, ts.es, next);
        if (s == unit_status::end) return s;
        if (s == unit_status::silence) {
            ts.blocks += 1;
            return s;
        }
        const transport_cursor &c = t.cursor;
        if (c.frame_begin != ts.last_frame_begin) { // the frame's first unit
            ts.last_frame_begin = c.frame_begin;
            bool damaged = false;
            const int64_t adjust = ts_frame_begins(ts, c.frame_begin, c.frame_end, damaged);
            if (adjust != 0) t.cursor.events.continuity_lost = true;
            if (adjust > 0) ts.silence_owed += uint32_t(adjust);
            if (adjust < 0) ts.units_to_drop += uint32_t(-adjust);
            if (damaged) {
                // Its bytes are not all there: the frame becomes silence, as a damaged one.
                framing_unit_done(t, ts.framing, ts.es, false, 0);
                if (ts.units_to_drop > 0)
                    ts.units_to_drop -= 1;
                else
                    ts.silence_owed += 1;
                continue;
            }
        }
        if (ts.units_to_drop > 0) {
            // Ahead of the time stamps: the unit is passed over.
            ts.units_to_drop -= 1;
            framing_unit_done(t, ts.framing, ts.es, false, 0);
            t.cursor.events.continuity_lost = true;
            continue;
        }
        if (ts.silence_owed > 0) {
            ts.held = next;
            ts.unit_held = true;
            continue;
        }
        ts.blocks += 1;
        au = next;
        return unit_status::unit;
    }
}

} // namespace

open_form transport_open(transport_state &t, file_reader &r, audio_config &config,
                         const char *&kind) {
    transport_close(t);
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
    // A transport stream is known by its packets, and its audio framed as it says.
    size_t first_packet = 0;
    if (const uint32_t packet_size = ts_recognise(r.window, r.count, first_packet)) {
        t.mode = stream_mode::mpeg_ts;
        // Its own window and records, for transport streams only.
        t.ts = new (std::nothrow) ts_form();
        if (t.ts == nullptr) {
            kind = "MPEG-TS: no memory for its reader";
            return open_form::refused;
        }
        if (ts_open(*t.ts, r, first_packet, packet_size) == ts_open_result::ok &&
            open_ts_framing(t, config))
            return open_form::ok;
        kind = t.ts->message;
        return open_form::refused;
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
        t.cursor.pos = br.pos;
        return open_form::ok;
    }
    // LOAS elements in the window, unless the stream starts with an ADTS header.
    const long loas_start = t.mode == stream_mode::adts ? -1 : loas_find_start(r);
    if (loas_start >= 0) {
        t.mode = stream_mode::loas;
        if (loas_open(t.loas, t.cursor, r, size_t(loas_start), config) == loas_open_result::ok)
            return open_form::ok;
        kind = t.loas.message;
        return open_form::refused;
    }
    const long start = t.mode == stream_mode::adts ? 0 : adts_locate_start(r, r.window_offset);
    if (start >= 0) {
        t.mode = stream_mode::adts;
        adts_open(t.adts, t.cursor, r, size_t(start), config);
    }
    return open_form::ok;
}

// Each form answers through its own pair of functions; a new form adds its pair above.
unit_status transport_next_unit(transport_state &t, file_reader &r, access_unit &au) {
    if (t.mode == stream_mode::mpeg_ts) return t.ts ? ts_next_unit(t, au) : unit_status::end;
    return framing_next_unit(t, t.mode, r, au);
}

bool transport_unit_done(transport_state &t, file_reader &r, bool decoded, uint64_t end_bit) {
    if (t.mode == stream_mode::mpeg_ts && t.ts)
        return framing_unit_done(t, t.ts->framing, t.ts->es, decoded, end_bit);
    return framing_unit_done(t, t.mode, r, decoded, end_bit);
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
    if (t.mode == stream_mode::mpeg_ts && t.ts) return ts_position(*t.ts);
    return r.window_offset + (t.cursor.pos >> 3);
}

void transport_describe(const transport_state &t, char *form, size_t form_size, char *streams,
                        size_t streams_size) {
    if (form_size) form[0] = '\0';
    if (streams_size) streams[0] = '\0';
    if (form_size == 0 || streams_size == 0) return;
    switch (t.mode) {
    case stream_mode::mpeg_ts:
        if (t.ts) ts_describe(*t.ts, form, form_size, streams, streams_size);
        return;
    case stream_mode::adts:
        std::snprintf(form, form_size, "ADTS");
        return;
    case stream_mode::adif:
        std::snprintf(form, form_size, "ADIF");
        return;
    case stream_mode::loas:
        std::snprintf(form, form_size, "LOAS");
        return;
    case stream_mode::mp4:
        std::snprintf(form, form_size, "MP4");
        return;
    case stream_mode::raw:
        std::snprintf(form, form_size, "raw");
        return;
    }
}

uint64_t transport_duration_ms(const transport_state &t) {
    return t.mode == stream_mode::mpeg_ts && t.ts ? t.ts->duration_ticks / 90 : 0;
}

uint32_t transport_lost_packets(const transport_state &t) {
    return t.mode == stream_mode::mpeg_ts && t.ts ? t.ts->lost_packets : 0;
}

void transport_close(transport_state &t) {
    delete t.ts;
    t.ts = nullptr;
}

bool transport_save(const transport_state &t, transport_saved &saved) {
    saved = transport_saved{};
    if (t.ts == nullptr) return true;
    const file_reader &es = t.ts->es;
    // The first frame's start is far enough from the window's end that its next unit keeps the
    // window as it is (ADTS and LOAS slide it only when fewer bytes than that lie ahead).
    const size_t at = size_t(t.cursor.pos >> 3);
    if (es.exhausted || (at < es.count && es.count - at >= READ_AHEAD_BYTES)) {
        saved.ts_head = new (std::nothrow) uint8_t[TS_FORM_HEAD_BYTES];
        if (saved.ts_head) std::memcpy(saved.ts_head, t.ts, TS_FORM_HEAD_BYTES);
        return saved.ts_head != nullptr;
    }
    saved.ts_whole = new (std::nothrow) ts_form(*t.ts);
    return saved.ts_whole != nullptr;
}

void transport_restore(transport_state &t, transport_saved &saved) {
    if (t.ts && saved.ts_head)
        std::memcpy(static_cast<void *>(t.ts), saved.ts_head, TS_FORM_HEAD_BYTES);
    if (t.ts && saved.ts_whole) *t.ts = *saved.ts_whole;
    delete[] saved.ts_head;
    delete saved.ts_whole;
    saved = transport_saved{};
}
