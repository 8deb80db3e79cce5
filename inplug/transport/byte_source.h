// A source of bytes addressed by 64-bit offsets: the container reader reads its boxes and sample
// tables through it, over the open file in the plug-in and over memory in tests and fuzzing.
#pragma once

#include <cstddef>
#include <cstdint>

struct byte_source {
    void *context;
    uint64_t size; // total bytes
    // Reads up to n bytes at `offset` into dst; answers the number read (fewer only at the end
    // of the source or on a read error).
    size_t (*read)(void *context, uint64_t offset, uint8_t *dst, size_t n);
};

// Exactly n bytes at `offset`, all inside the source.
inline bool source_read(const byte_source &src, uint64_t offset, uint8_t *dst, size_t n) {
    if (offset > src.size || n > src.size - offset) return false;
    return n == 0 || src.read(src.context, offset, dst, n) == n;
}

struct memory_bytes {
    const uint8_t *data;
    size_t size;
};

inline size_t memory_bytes_read(void *context, uint64_t offset, uint8_t *dst, size_t n) {
    const memory_bytes &m = *static_cast<const memory_bytes *>(context);
    if (offset >= m.size) return 0;
    const size_t left = m.size - size_t(offset);
    const size_t take = n < left ? n : left;
    for (size_t i = 0; i < take; ++i) dst[i] = m.data[size_t(offset) + i];
    return take;
}

// A source over a block of memory that `m` describes; `m` must outlive the source.
inline byte_source memory_byte_source(memory_bytes &m) {
    return byte_source{&m, m.size, memory_bytes_read};
}

inline uint16_t get_be16(const uint8_t *p) {
    return uint16_t((p[0] << 8) | p[1]);
}
inline uint32_t get_be32(const uint8_t *p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}
inline uint64_t get_be64(const uint8_t *p) {
    return (uint64_t(get_be32(p)) << 32) | get_be32(p + 4);
}
