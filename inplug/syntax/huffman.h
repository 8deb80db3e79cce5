// Huffman codebooks: spectrum codebooks 1 to 11 and the scale-factor codebook (index 12).
#pragma once

#include <cstdint>

#include "bit_reader.h"
#include "syntax/huffman_tables.h"

struct huff_codebook {
    int32_t entry_count;
    int32_t dimension; // 4, 2 or 1
    int32_t largest_value;
    int32_t modulus;
    int32_t offset;
    int32_t is_signed;
    const huff_entry *entries; // sorted by length, then code
};

constexpr int SCALE_FACTOR_CODEBOOK = 12;
constexpr int ESCAPE_CODEBOOK = 11;

struct codebook_shape {
    int32_t dimension;
    int32_t largest_value;
    int32_t is_signed;
};

// Spectrum codebooks 1 to 11 and the scale-factor codebook of ISO/IEC 13818-7. In codebook 11
// the value 16 is the escape flag; a scale-factor index stands for the difference index - 60.
constexpr codebook_shape codebook_shapes[13] = {
    {0, 0, 0}, {4, 1, 1}, {4, 1, 1},  {4, 2, 0},  {4, 2, 0},  {2, 4, 1},  {2, 4, 1},
    {2, 7, 0}, {2, 7, 0}, {2, 12, 0}, {2, 12, 0}, {2, 16, 0}, {1, 60, 1},
};

constexpr int codebook_modulus(const codebook_shape &s) {
    return s.is_signed ? 2 * s.largest_value + 1 : s.largest_value + 1;
}
constexpr int codebook_offset(const codebook_shape &s) {
    return s.is_signed ? s.largest_value : 0;
}

// Longest codeword plus the sign bits that follow it, per spectrum codebook (escape sequences
// not counted).
constexpr int huff_max_codeword_bits[12] = {0, 11, 9, 19, 15, 13, 11, 14, 12, 17, 14, 14};

// Lookup tables of the fast codeword decoder. An entry (16 bits) holds the bits a codeword
// takes together with the sign bits that follow it (bits 0-5) and its index (bits 6-14); the
// count sits in the low bits so that it can shift the bit window as it is (a shift by a register
// uses only the low 6 bits). The first level is indexed by the next HUFF_FIRST_BITS bits. A count
// of HUFF_LONG_PREFIX + depth marks the prefix of longer codes whose second-level table has that
// depth and starts at bits 6-14 of the codebook's second level (second-level counts go beyond
// the first level); HUFF_LONG_PREFIX alone marks a prefix deeper than HUFF_MAX_DEPTH, whose
// codes are searched in the length-sorted list from the shortest length, held in bits 6-14.
constexpr int HUFF_FIRST_BITS = 8;
constexpr int HUFF_MAX_DEPTH = 7;
constexpr int HUFF_MAX_LENGTH = 19;
constexpr int HUFF_LONG_PREFIX = 48;

constexpr int huff_entry_total(uint32_t e) {
    return int(e & 63);
}
constexpr int huff_entry_index(uint32_t e) {
    return int((e >> 6) & 511);
}

// Generated lookup data of one codebook (huffman_lookup.cpp).
struct huff_lookup {
    const huff_entry *sorted; // by length, then code
    int32_t max_length;
    // sorted[length_start[L]] .. sorted[length_start[L + 1] - 1] are the codes of length L.
    int16_t length_start[HUFF_MAX_LENGTH + 2];
    const uint16_t *second;
    uint16_t first[1 << HUFF_FIRST_BITS];
};

extern const huff_lookup huff_lookups[13]; // 1 to 12; entry 0 is empty

// Process-wide codebooks, built once (index 1..12; 0 unused).
const huff_codebook &codebook(int number);

// The codes of a prefix deeper than the second level: for each length from `shortest`, a binary
// search among the codes of that length for the leading bits of `window`. Every codebook is a
// complete prefix code, so exactly one length matches.
inline int huff_search(const huff_lookup &lk, uint64_t window, int shortest, int &length) {
    for (int len = shortest; len <= lk.max_length; ++len) {
        const uint32_t c = uint32_t(window >> (64 - len));
        const huff_entry *lo = lk.sorted + lk.length_start[len];
        int n = lk.length_start[len + 1] - lk.length_start[len];
        if (n == 0) continue;
        while (n > 1) {
            const int half = n >> 1;
            lo = lo[half].code <= c ? lo + half : lo;
            n -= half;
        }
        if (lo->code == c) {
            length = len;
            return lo->index;
        }
    }
    // Not reached with a complete prefix code.
    length = lk.max_length;
    return lk.sorted[lk.length_start[lk.max_length + 1] - 1].index;
}

// Sign bits that follow a codeword of a spectrum codebook: one per nonzero value of an unsigned
// codebook.
constexpr int huff_sign_count(const codebook_shape &s, int index) {
    int n = 0;
    if (!s.is_signed)
        for (int j = 0; j < s.dimension; ++j, index /= codebook_modulus(s))
            n += index % codebook_modulus(s) != 0;
    return n;
}

// Decodes the codeword at the top of `window` (the next stream bits, MSB first, at least
// HUFF_MAX_LENGTH of them valid) without consuming it; answers the index and sets `total` to
// the codeword's bits together with the sign bits that follow it.
inline int huff_decode_bits(const huff_lookup &lk, const codebook_shape &shape, uint64_t window,
                            int &total) {
    uint32_t e = lk.first[window >> (64 - HUFF_FIRST_BITS)];
    total = huff_entry_total(e);
    if (total >= HUFF_LONG_PREFIX) [[unlikely]] {
        const int depth = total - HUFF_LONG_PREFIX;
        if (depth == 0) {
            const int index = huff_search(lk, window, huff_entry_index(e), total);
            total += huff_sign_count(shape, index);
            return index;
        }
        e = lk.second[huff_entry_index(e) + int((window << HUFF_FIRST_BITS) >> (64 - depth))];
        total = HUFF_FIRST_BITS + huff_entry_total(e);
    }
    return huff_entry_index(e);
}

// Reads one codeword of a codebook; answers its index. Consumes exactly the codeword's bits
// (sign bits are left to the caller).
inline int decode_codeword(bit_reader &br, int codebook_number) {
    if (codebook_number < 1 || codebook_number > 12) return 0;
    const codebook_shape &shape = codebook_shapes[codebook_number];
    int total;
    const uint64_t window = uint64_t(peek_bits(br, 32)) << 32;
    const int index = huff_decode_bits(huff_lookups[codebook_number], shape, window, total);
    skip_bits(br, uint64_t(total - huff_sign_count(shape, index)));
    return index;
}

// Reference: the linear scan over the length-sorted list, reading bits incrementally.
int decode_codeword_linear(bit_reader &br, int codebook_number);

// Scale-factor codeword: answers the difference (index - 60).
inline int decode_scale_factor_delta(bit_reader &br) {
    return decode_codeword(br, SCALE_FACTOR_CODEBOOK) - 60;
}
