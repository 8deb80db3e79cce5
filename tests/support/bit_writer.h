// Builds bitstreams MSB first for the syntax tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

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
    // A string of '0' and '1' characters; other characters are ignored.
    void put_string(const std::string &s) {
        for (char c : s)
            if (c == '0' || c == '1') put(c == '1', 1);
    }
    void align() {
        while (bits & 7) put(0, 1);
    }
};
