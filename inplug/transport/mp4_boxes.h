// Boxes of an ISO base media file (MP4, M4A, QuickTime): reading one box header, finding a child
// box, and recognising such a file by its first bytes. Every box read is checked against its
// parent and the file, and nesting deeper than MP4_MAX_DEPTH is refused.
#pragma once

#include <cstdint>

#include "transport/byte_source.h"

constexpr int MP4_MAX_DEPTH = 12;

constexpr uint32_t fourcc(const char (&s)[5]) {
    return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) |
           (uint32_t(uint8_t(s[2])) << 8) | uint32_t(uint8_t(s[3]));
}

struct mp4_box {
    uint32_t type;
    uint64_t start; // first byte of the header
    uint64_t body;  // first byte after the header (callers may move it past fixed fields)
    uint64_t end;   // one past the last byte
    int depth;      // 0 for a top-level box, -1 for the file itself
};

enum class box_result { ok, end, bad };

// The whole source as the parent of the top-level boxes.
mp4_box mp4_file_box(const byte_source &src);

// The header of the box at `at` inside `parent`. end: fewer than 8 bytes of the parent are left
// (trailing padding); bad: the size is smaller than its header, runs past the parent or the
// file, or the box would nest deeper than MP4_MAX_DEPTH. A 32-bit size of 1 is followed by a
// 64-bit size; a size of 0 runs to the end of the parent.
box_result mp4_read_box(const byte_source &src, const mp4_box &parent, uint64_t at, mp4_box &out);

// The first child of `type` at or after `from` (parent.body when 0) inside `parent`.
box_result mp4_find_box(const byte_source &src, const mp4_box &parent, uint32_t type, mp4_box &out,
                        uint64_t from = 0);

// Version and flags of a full box; moves box.body past them.
bool mp4_read_full_box(const byte_source &src, mp4_box &box, uint32_t &version, uint32_t &flags);

// True when the first bytes of a file are the header of an ftyp box, or of a moov, mdat, free,
// skip or wide box (files without ftyp): the file is read as MP4 whatever its name.
bool mp4_recognise(const uint8_t *first, size_t size);
