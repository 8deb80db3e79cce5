// The bytes of a source read a window at a time through the file reader, beside its own window
// (which stays as it is): for the header-only walks over a whole file (adts_scan, loas_scan).
#pragma once

#include <cstddef>
#include <cstdint>

#include "file_reader.h"

constexpr size_t SCAN_WINDOW_BYTES = 1 << 16;

struct scan_window {
    file_reader &r;
    uint64_t at = 0; // source offset of bytes[0]
    size_t held = 0;
    uint8_t bytes[SCAN_WINDOW_BYTES];

    explicit scan_window(file_reader &reader) : r(reader) {}

    // The bytes from `offset` on, at least `n` of them unless the source ends first; `avail`
    // is how many there are.
    const uint8_t *get(uint64_t offset, size_t n, size_t &avail) {
        const bool inside = offset >= at && offset - at <= held;
        const bool enough = inside && (held - size_t(offset - at) >= n || at + held >= r.size);
        if (!enough) {
            at = offset;
            held = offset < r.size ? file_reader_read_at(r, offset, bytes, SCAN_WINDOW_BYTES) : 0;
        }
        avail = held - size_t(offset - at);
        return bytes + (offset - at);
    }
};
