// One codeword of a Huffman codebook. The decoder's lists of them are in huffman_lookup.cpp.
#pragma once

#include <cstdint>

struct huff_entry {
    int32_t index;   // the value, or the packed values, the code stands for
    int32_t length;  // code length in bits
    uint32_t code;   // code bits, right-aligned
};
