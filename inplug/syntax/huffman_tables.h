// Code lists of the spectrum codebooks 1 to 11 and the scale-factor codebook, in index order.
#pragma once

#include <cstdint>

struct huff_entry {
    int32_t index;   // the value, or the packed values, the code stands for
    int32_t length;  // code length in bits
    uint32_t code;   // code bits, right-aligned
};

extern const huff_entry huff_entries_1[81];
extern const huff_entry huff_entries_2[81];
extern const huff_entry huff_entries_3[81];
extern const huff_entry huff_entries_4[81];
extern const huff_entry huff_entries_5[81];
extern const huff_entry huff_entries_6[81];
extern const huff_entry huff_entries_7[64];
extern const huff_entry huff_entries_8[64];
extern const huff_entry huff_entries_9[169];
extern const huff_entry huff_entries_10[169];
extern const huff_entry huff_entries_11[289];
extern const huff_entry huff_entries_sf[121];
