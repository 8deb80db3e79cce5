#include "transport/raw.h"

#include "transport/transport.h"

unit_status raw_next_unit(transport_state &t, file_reader &r, access_unit &au) {
    transport_keep_window(t, r);
    // Fewer bits than an element id and the end element: no block is left.
    if (int64_t(r.count) * 8 - int64_t(t.pos) < 8) return unit_status::end;
    // Any block is far shorter than what the window keeps ahead of it.
    au = {r.window, r.count, t.pos};
    return unit_status::unit;
}

bool raw_unit_done(transport_state &t, bool decoded, uint64_t end_bit) {
    t.pos = end_bit;
    return false; // without sync words nothing after a bad block can be trusted
}
