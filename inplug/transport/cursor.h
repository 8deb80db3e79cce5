// What every stream form shares: the cursor (where the next unit or header lies in the reader's
// window, and what the form has to tell the decoder), the access unit it hands over and the
// answer of a request for one. Each form keeps its own state beside the cursor (adts_framing,
// mp4_form, ...) and sees only the cursor, its own state and the reader, never another form's.
#pragma once

#include <cstddef>
#include <cstdint>

#include "file_reader.h"

// One raw data block as a form hands it over: the block's bits start at `first_bit` of `data`
// and may use the `size` bytes there, no more (the bit reader reads zeros beyond and the
// decoder refuses a block that ran past them).
struct access_unit {
    const uint8_t *data;
    size_t size;
    uint64_t first_bit;
};

// What a form tells the decoder between units; the decoder clears it after taking it.
struct transport_events {
    bool continuity_lost;        // a gap in the output: overlap and prediction start afresh
    bool form_changed;           // the stream ends where frames of another form begin
    uint64_t form_change_offset; // source offset of those frames
    int32_t form_change_rate;    // their sampling rate, 0 when unknown
    bool cut_short;              // an MP4 track ends before its length
};

struct transport_cursor {
    uint64_t pos; // bit position, in the reader's window, of the next unit or header
    transport_events events;
    // Source offsets of the frame (or element) the units handed over last come from, for a form
    // carried inside another (a transport stream knows where it lost bytes).
    uint64_t frame_begin, frame_end;
};

enum class unit_status {
    unit,    // `au` holds the next raw data block
    silence, // a block that is lost: its duration becomes silence
    end,     // the stream has no more blocks
};

// No source offset that a form needs to keep in the window.
constexpr uint64_t CURSOR_HOLD_NONE = ~uint64_t(0);

// Between units: keeps enough of the source in the window ahead of the read position, and the
// bytes from source offset `hold` on when the window still has them (where a resynchronisation
// searches from).
inline void cursor_keep_window(transport_cursor &c, file_reader &r, uint64_t hold) {
    size_t byte = size_t(c.pos >> 3);
    if (hold >= r.window_offset && hold - r.window_offset < byte)
        byte = size_t(hold - r.window_offset);
    if (!r.exhausted && (byte >= r.count || r.count - byte < READ_AHEAD_BYTES)) {
        const size_t dropped = file_reader_slide(r, byte);
        c.pos -= uint64_t(dropped) * 8;
    }
}
