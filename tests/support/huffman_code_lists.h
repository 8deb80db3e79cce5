// Code lists of the spectrum codebooks 1 to 11 and the scale-factor codebook, in index order.
// Only the tests use them (to write streams and to check the decoder's sorted lists); the decoder
// reads its own length-sorted lists and lookup tables (syntax/huffman_lookup.cpp).
#pragma once

#include "syntax/huffman_tables.h"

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
