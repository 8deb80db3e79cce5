// Huffman codebooks: spectrum codebooks 1 to 11 and the scale-factor codebook (index 12).
#pragma once

#include <cstdint>

#include "bit_reader.h"
#include "syntax/huffman_tables.h"

struct huff_codebook {
    int32_t entry_count;
    int32_t dimension;      // 4, 2 or 1
    int32_t largest_value;
    int32_t modulus;
    int32_t offset;
    int32_t is_signed;
    const huff_entry *entries;  // sorted by length, then code
};

constexpr int SCALE_FACTOR_CODEBOOK = 12;

// Process-wide codebooks, built once (index 1..12; 0 unused).
const huff_codebook &codebook(int number);

// Reads one codeword of a codebook; answers its index. Consumes exactly the codeword's bits.
int decode_codeword(bit_reader &br, int codebook_number);

// Reference: the linear scan over the length-sorted list, reading bits incrementally.
int decode_codeword_linear(bit_reader &br, int codebook_number);

// Scale-factor codeword: answers the difference (index - 60).
inline int decode_scale_factor_delta(bit_reader &br) {
    return decode_codeword(br, SCALE_FACTOR_CODEBOOK) - 60;
}
