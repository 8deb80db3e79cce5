#include "transport/raw.h"

unit_status raw_next_unit(transport_cursor &c, file_reader &r, access_unit &au) {
    cursor_keep_window(c, r, CURSOR_HOLD_NONE);
    // Fewer bits than an element id and the end element: no block is left.
    if (int64_t(r.count) * 8 - int64_t(c.pos) < 8) return unit_status::end;
    // Any block is far shorter than what the window keeps ahead of it.
    au = {r.window, r.count, c.pos};
    return unit_status::unit;
}

bool raw_unit_done(transport_cursor &c, bool decoded, uint64_t end_bit) {
    c.pos = end_bit;
    return false; // without sync words nothing after a bad block can be trusted
}
