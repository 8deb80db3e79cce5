// The stream driver: frame after frame, the next access unit of the stream's form decoded (or,
// lost, concealed), what the form says between units taken (gaps, a change of form, a track
// cut short), and of each frame the samples that belong to the output.
#include <cstdio>

#include "concealment.h"
#include "decoder.h"

namespace {

// What the stream's form said while finding or finishing a unit.
void take_transport_events(decoder &d) {
    transport_events &e = d.transport.cursor.events;
    if (e.continuity_lost) reset_continuity(d);
    if (e.form_changed) {
        in_stream_report &rep = d.report;
        rep.end_reason = IN_END_FORM_CHANGE;
        rep.rest_sample_rate = e.form_change_rate;
        rep.end_offset = e.form_change_offset;
        char line[160];
        std::snprintf(line, sizeof line,
                      "Stream ends at byte %llu: the frames after it have another sampling rate "
                      "or form (%d Hz)",
                      (unsigned long long)e.form_change_offset, int(e.form_change_rate));
        decoder_say(d, line);
    }
    if (e.cut_short) {
        d.report.end_reason = IN_END_CUT_SHORT;
        decoder_say(d, "The MP4 track ends early: a sample lies outside the file or its tables are "
                       "damaged");
    }
    e = transport_events{};
}

int produce_frame(decoder &d, int16_t *frame) {
    if (d.stream.end_of_data || d.buffers == nullptr || d.reader == nullptr) return -1;
    access_unit au;
    const unit_status status = transport_next_unit(d.transport, *d.reader, au);
    take_transport_events(d);
    if (status == unit_status::end) {
        d.stream.end_of_data = true;
        return -1;
    }
    if (status == unit_status::silence) return conceal_block(d, frame);

    const int64_t end_bit = decode_raw_block(d, au, frame);
    const bool decoded = end_bit >= 0;
    const bool goes_on = transport_unit_done(d.transport, *d.reader, decoded,
                                             decoded ? uint64_t(end_bit) : d.br.pos);
    take_transport_events(d);
    if (decoded) return 1;
    if (!goes_on) {
        d.stream.end_of_data = true;
        return -1;
    }
    // A lost block becomes silence of its duration.
    return conceal_block(d, frame);
}

} // namespace

int decode_frame(decoder &d, int16_t *frame) {
    // Each pass takes a unit of the stream, so the passes over leading frames end.
    for (;;) {
        d.stream.out_first = 0;
        d.stream.out_count = 0;
        if (produce_frame(d, frame) < 0) return -1;
        transport_frame_span(d.transport, d.format.samples, d.stream.out_first, d.stream.out_count);
        if (d.stream.out_count > 0) return 1;
    }
}
