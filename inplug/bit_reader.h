// MSB-first bit reader over a byte span. It can never read outside the span: bits past the end
// read as zero, and once a read has gone past the end the reader stays overrun (the position only
// grows), which is how the frame driver notices a block that the file's bytes do not cover.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

struct bit_reader {
    const uint8_t *data = nullptr;
    size_t size = 0;  // valid bytes at data
    uint64_t pos = 0; // bit position from data
};

inline void bit_reader_init(bit_reader &br, const uint8_t *data, size_t size) {
    br.data = data;
    br.size = size;
    br.pos = 0;
}

inline uint64_t bits_total(const bit_reader &br) {
    return uint64_t(br.size) * 8;
}

// True once any bit beyond the span has been consumed.
inline bool bits_overrun(const bit_reader &br) {
    return br.pos > bits_total(br);
}

inline int64_t bits_left(const bit_reader &br) {
    return int64_t(bits_total(br)) - int64_t(br.pos);
}

// The last bytes of the span, zero past its end: kept out of line so that the common load stays
// a few instructions inlined into every codeword loop. Each file keeps its own copy (static), so
// a copy built for a wider vector level is never the one a plain file calls.
[[gnu::noinline, gnu::cold]] static inline uint64_t load_be64_tail(const bit_reader &br,
                                                                   size_t byte) {
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i) {
        v <<= 8;
        if (byte + size_t(i) < br.size) v |= br.data[byte + size_t(i)];
    }
    return v;
}

// The 64 bits starting at `byte`, zero past the end (all zero from the end on).
[[gnu::always_inline]] inline uint64_t load_be64(const bit_reader &br, size_t byte) {
    if (byte + 8 <= br.size) [[likely]] {
        uint64_t v;
        std::memcpy(&v, br.data + byte, 8);
#if defined(__GNUC__)
        if constexpr (std::endian::native == std::endian::little) return __builtin_bswap64(v);
        return v;
#else
        const uint8_t *p = br.data + byte;
        return (uint64_t(p[0]) << 56) | (uint64_t(p[1]) << 48) | (uint64_t(p[2]) << 40) |
               (uint64_t(p[3]) << 32) | (uint64_t(p[4]) << 24) | (uint64_t(p[5]) << 16) |
               (uint64_t(p[6]) << 8) | uint64_t(p[7]);
#endif
    }
    return load_be64_tail(br, byte);
}

// Next n bits (0 to 32) without consuming them.
inline uint32_t peek_bits(const bit_reader &br, int n) {
    if (n == 0) return 0;
    const size_t byte = size_t(br.pos >> 3);
    const uint64_t v = load_be64(br, byte) << (br.pos & 7);
    return uint32_t(v >> (64 - n));
}

inline void skip_bits(bit_reader &br, uint64_t n) {
    br.pos += n;
}

inline uint32_t read_bits(bit_reader &br, int n) {
    uint32_t v = peek_bits(br, n);
    br.pos += uint64_t(n);
    return v;
}

inline uint32_t read_bit(bit_reader &br) {
    return read_bits(br, 1);
}

// The next bits of the stream in a 64-bit window, MSB first, with a marker bit just below its
// valid bits that moves up with every shift: the window's trailing zeros tell how far it has been
// read, so a read is two shifts with no count of bits left to keep, and a mask test tells when it
// runs low. Bits past the end read as zero, as through the reader itself.
struct marker_window {
    const bit_reader &br;
    uint64_t base = 0; // stream position of the window's lowest bit
    uint64_t bits = 0;

    explicit marker_window(const bit_reader &b) : br(b) { fill(b.pos); }

    // The marker keeps the window nonzero.
    uint64_t pos() const { return base + uint64_t(__builtin_ctzll(bits)); }
    // 63 - (at & 7) valid bits from `at` on, the marker below them.
    void fill(uint64_t at) {
        const size_t byte = size_t(at >> 3);
        const int shift = int(at & 7);
        bits = load_be64(br, byte) << shift | uint64_t(1) << shift;
        base = uint64_t(byte) * 8;
    }
    // True while at least n valid bits remain.
    bool holds(int n) const { return (bits & ((uint64_t(1) << (64 - n)) - 1)) != 0; }
    uint32_t read(int n) {
        const uint32_t v = uint32_t(bits >> (64 - n));
        bits <<= n;
        return v;
    }
};

// A run of short reads through a 64-bit window of the reader's next bits: a read costs a shift
// and a compare, and the window is refilled from the span only when it holds fewer bits than a
// read asks for. Bits past the end read as zero, as through the reader itself; bit_window_done
// brings the reader's position (overrun included) up to date.
struct bit_window {
    uint64_t bits = 0; // next bits, MSB first; the top `avail` of them are the stream's
    uint64_t end = 0;  // stream position just past those
    int avail = 0;
};

inline uint64_t bit_window_pos(const bit_window &w) {
    return w.end - uint64_t(w.avail);
}

// Loads the window at bit `pos`: at least 57 bits.
inline void bit_window_fill(bit_window &w, const bit_reader &br, uint64_t pos) {
    const size_t byte = size_t(pos >> 3);
    w.bits = load_be64(br, byte) << (pos & 7);
    w.avail = 64 - int(pos & 7);
    w.end = pos + uint64_t(w.avail);
}

inline void bit_window_start(bit_window &w, const bit_reader &br) {
    bit_window_fill(w, br, br.pos);
}

// Next n bits (1 to 32).
inline uint32_t bit_window_read(bit_window &w, const bit_reader &br, int n) {
    if (w.avail < n) bit_window_fill(w, br, bit_window_pos(w));
    const uint32_t v = uint32_t(w.bits >> (64 - n));
    w.bits <<= n;
    w.avail -= n;
    return v;
}

inline void bit_window_done(const bit_window &w, bit_reader &br) {
    br.pos = bit_window_pos(w);
}

// Drops bits up to the next byte boundary; answers the number dropped.
inline int byte_align(bit_reader &br) {
    int drop = int((8 - (br.pos & 7)) & 7);
    br.pos += uint64_t(drop);
    return drop;
}
