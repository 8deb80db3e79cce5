// Builds bitstreams MSB first for the syntax tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bit_reader.h"
#include "huffman_code_lists.h"

struct bit_writer {
    std::vector<uint8_t> bytes;
    uint64_t bits = 0;

    void put(uint32_t value, int n) {
        for (int i = n - 1; i >= 0; --i) {
            if ((bits & 7) == 0) bytes.push_back(0);
            if ((value >> i) & 1u) bytes.back() |= uint8_t(0x80u >> (bits & 7));
            ++bits;
        }
    }
    // A string of '0' and '1' characters; other characters (spaces) are ignored.
    void put_string(const std::string &s) {
        for (char c : s)
            if (c == '0' || c == '1') put(c == '1', 1);
    }
    void put_bits(const char *s) { put_string(s); }
    // The codeword of `index` in codebook 1..11, or 12 for the scale-factor codebook (the
    // index-order lists hold index i at position i).
    void put_code(int codebook_number, int index) {
        static const huff_entry *const lists[13] = {
            nullptr,         huff_entries_1,  huff_entries_2,  huff_entries_3, huff_entries_4,
            huff_entries_5,  huff_entries_6,  huff_entries_7,  huff_entries_8, huff_entries_9,
            huff_entries_10, huff_entries_11, huff_entries_sf,
        };
        const huff_entry &e = lists[codebook_number][index];
        put(e.code, e.length);
    }
    void align() {
        while (bits & 7) put(0, 1);
    }
    // A reader over the bytes written so far.
    bit_reader reader() const {
        bit_reader br;
        bit_reader_init(br, bytes.data(), bytes.size());
        return br;
    }
};
