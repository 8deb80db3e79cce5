/*
 * Walks the box tree as byte ranges inside a parent, with no state between calls. mp4_read_box
 * checks one header against its parent, and mp4_find_box steps from sibling to sibling until a
 * type matches or a read ends or fails. To go on after a match, callers pass the end of that box
 * as the new starting point.
 */
#include "transport/mp4_boxes.h"

mp4_box mp4_file_box(const byte_source &src) {
    return mp4_box{0, 0, 0, src.size, -1};
}

box_result mp4_read_box(const byte_source &src, const mp4_box &parent, uint64_t at, mp4_box &out) {
    if (at < parent.body || at > parent.end || parent.end - at < 8) return box_result::end;
    // The deepest box accepted has depth MP4_MAX_DEPTH - 1, which is 11.
    if (parent.depth + 1 >= MP4_MAX_DEPTH) return box_result::bad;
    uint8_t h[16];
    if (!source_read(src, at, h, 8)) return box_result::bad;
    uint64_t size = get_be32(h);
    uint64_t header = 8;
    if (size == 1) {
        if (parent.end - at < 16 || !source_read(src, at + 8, h + 8, 8)) return box_result::bad;
        size = get_be64(h + 8);
        header = 16;
    } else if (size == 0) {
        size = parent.end - at;
    }
    // Comparing with the room left, rather than adding size to `at`, keeps a huge 64-bit size from
    // wrapping.
    if (size < header || size > parent.end - at) return box_result::bad;
    out.type = get_be32(h + 4);
    out.start = at;
    out.body = at + header;
    out.end = at + size;
    out.depth = parent.depth + 1;
    return box_result::ok;
}

box_result mp4_find_box(const byte_source &src, const mp4_box &parent, uint32_t type, mp4_box &out,
                        uint64_t from) {
    uint64_t at = from ? from : parent.body;
    for (;;) {
        mp4_box b;
        const box_result r = mp4_read_box(src, parent, at, b);
        if (r != box_result::ok) return r;
        if (b.type == type) {
            out = b;
            return box_result::ok;
        }
        at = b.end; // every box holds at least its 8-byte header, so this always advances
    }
}

bool mp4_read_full_box(const byte_source &src, mp4_box &box, uint32_t &version, uint32_t &flags) {
    uint8_t h[4];
    if (box.end - box.body < 4 || !source_read(src, box.body, h, 4)) return false;
    version = h[0];
    flags = (uint32_t(h[1]) << 16) | (uint32_t(h[2]) << 8) | h[3];
    box.body += 4;
    return true;
}

bool mp4_recognise(const uint8_t *first, size_t size) {
    if (size < 8) return false;
    const uint32_t length = get_be32(first);
    const uint32_t type = get_be32(first + 4);
    // Sizes 0 and 1 are the open-ended and 64-bit forms; ftyp must state a plain size of at least
    // 8.
    if (length != 0 && length != 1 && length < 8) return false;
    if (type == fourcc("ftyp")) return length >= 8;
    return type == fourcc("moov") || type == fourcc("mdat") || type == fourcc("free") ||
           type == fourcc("skip") || type == fourcc("wide");
}
