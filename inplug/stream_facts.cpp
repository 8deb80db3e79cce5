#include "stream_facts.h"

#include <cstdio>
#include <cstring>

#include "decoder.h"
#include "transport/adts_scan.h"
#include "transport/loas_scan.h"
#include "transport/ts_scan.h"

namespace {

void set_text(char *field, size_t size, const char *text) {
    std::snprintf(field, size, "%s", text);
}

// The major brand of an MP4 file's ftyp box, trailing spaces dropped ("M4A", "isom"), or "".
void major_brand(file_reader &r, char brand[5]) {
    uint8_t head[12] = {};
    brand[0] = '\0';
    if (file_reader_read_at(r, 0, head, sizeof head) != sizeof head) return;
    if (std::memcmp(head + 4, "ftyp", 4) != 0) return;
    int n = 4;
    while (n > 0 && (head[8 + n - 1] == ' ' || head[8 + n - 1] == '\0')) --n;
    for (int i = 0; i < n; ++i) {
        const uint8_t c = head[8 + i];
        brand[i] = c >= 0x20 && c < 0x7f ? char(c) : '?';
    }
    brand[n] = '\0';
}

int32_t clamp32(uint64_t v) {
    return v < uint64_t(INT32_MAX) ? int32_t(v) : INT32_MAX;
}

} // namespace

void note_stream_start(decoder &d) {
    const transport_state &t = d.transport;
    d.facts = stream_facts{};
    d.facts.data_start = t.mode == stream_mode::adts   ? t.adts.frame_start
                         : t.mode == stream_mode::loas ? t.loas.element_start
                                                       : transport_position(t, *d.reader);
}

void note_stream_facts(decoder &d) {
    in_stream_report &rep = d.report;
    const transport_state &t = d.transport;
    switch (t.mode) {
    case stream_mode::adts:
        set_text(rep.form, sizeof rep.form,
                 t.adts.layout_bits == ADTS_LAYOUT_EMPHASIS ? "ADTS (58-bit header with emphasis)"
                                                            : "ADTS");
        // From the first frames until the scan has walked them all.
        rep.bit_rate = d.config.bit_rate;
        rep.bit_rate_kind = rep.bit_rate > 0 ? IN_BIT_RATE_AVERAGE : IN_BIT_RATE_UNKNOWN;
        break;
    case stream_mode::adif:
        set_text(rep.form, sizeof rep.form, "ADIF");
        // A constant-rate stream states its rate; a variable-rate one only its peak.
        if (t.adif.bitstream_type == 0 && t.adif.bitrate > 0) {
            rep.bit_rate = t.adif.bitrate;
            rep.bit_rate_kind = IN_BIT_RATE_NOMINAL;
            const uint64_t bytes = d.reader->size - d.facts.data_start;
            rep.length_samples =
                bytes * 8 * uint64_t(d.info.sample_rate) / uint64_t(t.adif.bitrate);
            rep.length_kind = IN_LENGTH_ESTIMATE;
        }
        break;
    case stream_mode::raw:
        set_text(rep.form, sizeof rep.form, "raw");
        break;
    case stream_mode::loas:
    case stream_mode::mpeg_ts:
        // The form's own name (a transport stream's with its framing and packet size); the bit
        // rate of the AAC stream's first frames (a transport stream's bytes hold other streams).
        transport_describe(t, rep.form, sizeof rep.form, rep.streams, sizeof rep.streams);
        rep.bit_rate = d.config.bit_rate;
        rep.bit_rate_kind = rep.bit_rate > 0 ? IN_BIT_RATE_AVERAGE : IN_BIT_RATE_UNKNOWN;
        // A transport stream's length from its time stamps (to the start of its last PES).
        if (const uint64_t ms = transport_duration_ms(t)) {
            rep.length_samples = ms * uint64_t(d.format.output_rate) / 1000;
            rep.length_kind = IN_LENGTH_ESTIMATE;
        }
        break;
    case stream_mode::mp4: {
        char brand[5];
        major_brand(*d.reader, brand);
        char form[sizeof rep.form];
        if (brand[0])
            std::snprintf(form, sizeof form, "MP4 (%s)", brand);
        else
            std::snprintf(form, sizeof form, "MP4");
        set_text(rep.form, sizeof rep.form, form);
        const mp4_reader &m = t.mp4.reader;
        rep.length_samples = m.gapless.length;
        rep.length_kind = IN_LENGTH_EXACT;
        rep.bit_rate = d.info.bit_rate;
        rep.bit_rate_kind = d.config.bit_rate > 0 ? IN_BIT_RATE_NOMINAL : IN_BIT_RATE_AVERAGE;
        break;
    }
    }
    rep.core_sample_rate = d.format.core_rate;
    // Frames at twice the core's samples carry spectral band replication.
    if (d.format.samples > d.format.core_samples)
        set_text(rep.profile, sizeof rep.profile, d.config.ps_present ? "HE-AAC v2" : "HE-AAC");
    else if (d.config.object_type_known)
        set_text(rep.profile, sizeof rep.profile, audio_object_type_name(d.config.object_type));
}

namespace {

// The length, average bit rate and cut last frame of an ADTS or LOAS stream from a walk over
// its frame headers or element lengths, into the decoder's report.
void walk_frames(decoder &d, uint64_t rate, uint64_t frame_samples) {
    in_stream_report &rep = d.report;
    uint64_t blocks = 0, bytes = 0, cut_blocks = 0;
    bool exact = false;
    if (d.transport.mode == stream_mode::adts) {
        adts_scan_result s;
        adts_scan(*d.reader, d.facts.data_start, d.transport.adts.layout_bits,
                  d.transport.adts.first, s);
        blocks = s.blocks;
        bytes = s.frame_bytes;
        cut_blocks = uint64_t(s.cut_blocks);
        exact = s.resyncs == 0;
        rep.other_form_follows = s.form_changed ? 1 : 0;
    } else {
        // Each element holds the frames its StreamMuxConfig says; one of another rate or
        // object type ends the stream, as it ends the decode.
        loas_scan_result s;
        loas_scan(*d.reader, d.facts.data_start, s);
        blocks = s.frames;
        bytes = s.element_bytes;
        cut_blocks = s.cut_frames;
        exact = s.resyncs == 0;
        rep.other_form_follows = s.form_changed ? 1 : 0;
    }
    if (blocks > 0) {
        rep.length_samples = blocks * frame_samples;
        rep.length_kind = exact ? IN_LENGTH_EXACT : IN_LENGTH_ESTIMATE;
        rep.bit_rate = clamp32(bytes * 8 * rate / (blocks * frame_samples));
        rep.bit_rate_kind = IN_BIT_RATE_AVERAGE;
    }
    rep.cut_samples = int32_t(cut_blocks * frame_samples);
}

} // namespace

void complete_stream_facts(decoder &d, in_stream_report &rep) {
    if (!d.reader) return;
    file_reader &r = *d.reader;
    const uint64_t rate = d.format.output_rate > 0 ? uint64_t(d.format.output_rate) : 44100;
    const uint64_t frame_samples = d.format.samples > 0 ? uint64_t(d.format.samples) : 1024;
    const stream_mode mode = d.transport.mode;
    if (mode == stream_mode::adts || mode == stream_mode::loas) {
        if (!d.facts.scanned) {
            d.facts.scanned = true;
            walk_frames(d, rate, frame_samples);
        }
        rep.length_samples = d.report.length_samples;
        rep.length_kind = d.report.length_kind;
        rep.bit_rate = d.report.bit_rate;
        rep.bit_rate_kind = d.report.bit_rate_kind;
        rep.cut_samples = d.report.cut_samples;
        rep.other_form_follows = d.report.other_form_follows;
        return;
    }
    // A transport stream's length: the frames its walk counts, lost ones included, as the
    // decode delivers them; its bit rate the average of its AAC frames over that length.
    if (mode == stream_mode::mpeg_ts && !d.facts.scanned) {
        d.facts.scanned = true;
        ts_scan_result s;
        if (ts_scan(r, s) && s.units > 0) {
            d.report.length_samples = s.units * frame_samples;
            d.report.length_kind = IN_LENGTH_EXACT;
            if (s.frame_bytes > 0) {
                d.report.bit_rate = clamp32(s.frame_bytes * 8 * rate / (s.units * frame_samples));
                d.report.bit_rate_kind = IN_BIT_RATE_AVERAGE;
            }
        }
    }
    if (mode == stream_mode::mpeg_ts && d.report.length_kind == IN_LENGTH_EXACT) {
        rep.length_samples = d.report.length_samples;
        rep.length_kind = IN_LENGTH_EXACT;
        rep.bit_rate = d.report.bit_rate;
        rep.bit_rate_kind = d.report.bit_rate_kind;
        return;
    }
    // A raw or transport stream, or an ADIF stream without a stated rate: from the blocks
    // decoded so far (a transport stream's bit rate stays its AAC frames': its bytes are not all
    // audio, though the share of them read still estimates its length).
    const uint64_t blocks = uint64_t(rep.blocks_decoded) + rep.blocks_concealed;
    const bool stated =
        rep.bit_rate_kind == IN_BIT_RATE_NOMINAL || rep.length_kind == IN_LENGTH_EXACT;
    if (stated || blocks == 0 || d.transport.mode == stream_mode::mp4) return;
    const uint64_t at = transport_position(d.transport, r);
    if (at <= d.facts.data_start) return;
    const uint64_t bytes = at - d.facts.data_start;
    if (d.transport.mode != stream_mode::mpeg_ts) {
        rep.bit_rate = clamp32(bytes * 8 * rate / (blocks * frame_samples));
        rep.bit_rate_kind = IN_BIT_RATE_AVERAGE;
    }
    // Once the stream has ended, its blocks are its length.
    if (d.stream.end_of_data) {
        rep.length_samples = blocks * frame_samples;
        rep.length_kind = IN_LENGTH_EXACT;
        return;
    }
    rep.length_samples = (r.size - d.facts.data_start) * blocks * frame_samples / bytes;
    rep.length_kind = IN_LENGTH_ESTIMATE;
}
