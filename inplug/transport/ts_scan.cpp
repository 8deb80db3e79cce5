#include "transport/ts_scan.h"

#include <new>

#include "transport/byte_source.h"
#include "transport/transport.h"

namespace {

// The walk's own reader over the file and the transport records it frames with (large: their
// windows), allocated for the walk.
struct ts_walk {
    byte_source source;
    file_reader reader;
    transport_state transport;
    audio_config config;
};

size_t read_beside(void *context, uint64_t offset, uint8_t *dst, size_t n) {
    return file_reader_read_at(*static_cast<file_reader *>(context), offset, dst, n);
}

} // namespace

bool ts_scan(file_reader &file, ts_scan_result &out) {
    out = ts_scan_result{};
    ts_walk *w = new (std::nothrow) ts_walk();
    if (w == nullptr) return false;
    w->source = byte_source{&file, file.size, read_beside};
    file_reader_open_source(w->reader, w->source);
    w->reader.size = file.size; // known, and read at any offset: the open seeks back once
    transport_state &t = w->transport;
    const char *kind = nullptr;
    const bool ok = transport_open(t, w->reader, w->config, kind) == open_form::ok &&
                    t.mode == stream_mode::mpeg_ts;
    if (ok) {
        uint64_t last_begin = ~uint64_t(0);
        for (;;) {
            access_unit au;
            const unit_status s = transport_next_unit(t, w->reader, au);
            if (s == unit_status::end) break;
            out.units += 1;
            const transport_cursor &c = t.cursor;
            if (s == unit_status::unit && c.frame_begin != last_begin &&
                c.frame_end > c.frame_begin) {
                last_begin = c.frame_begin;
                out.frame_bytes += c.frame_end - c.frame_begin;
            }
            // Passed over as a block that was not decoded: the rest of its frame or element
            // comes as silence, as many units as it holds.
            if (s == unit_status::unit) transport_unit_done(t, w->reader, false, 0);
        }
        out.lost_packets = transport_lost_packets(t);
    }
    transport_close(t);
    file_reader_close(w->reader);
    delete w;
    return ok;
}
