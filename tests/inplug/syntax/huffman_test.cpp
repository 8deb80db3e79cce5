/*
 * Checks the Huffman codebooks and their two decoders, the fast one and the linear one, against
 * each other and against the index-order code lists. The first test ties each codebook's
 * constants, sorted entries and lookup limits to a table of shapes and to those lists. The next
 * ones write single codewords, then random bits, and run both decoders side by side on separate
 * readers, comparing value and position after each codeword. The last one covers the step from a
 * scale-factor index to a signed difference.
 */
#include "bit_writer.h"
#include "syntax/huffman.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace {

// Indexed by codebook number; numbers start at 1, so slot 0 is null and must not be read. Slot 12
// is the scale-factor list.
const huff_entry *const index_order[13] = {
    nullptr,         huff_entries_1,  huff_entries_2,  huff_entries_3, huff_entries_4,
    huff_entries_5,  huff_entries_6,  huff_entries_7,  huff_entries_8, huff_entries_9,
    huff_entries_10, huff_entries_11, huff_entries_sf,
};

struct shape_case {
    // A signed codebook holds negative values in its indices; an unsigned one holds magnitudes,
    // with sign bits counted apart.
    int number, dimension, largest_value, is_signed, entry_count, longest;
};

// The entry count is the number of values one position can take, raised to the dimension: codebook
// 1 has 3^4 = 81, codebook 11 has 17^2 = 289, codebook 12 has 121.
constexpr shape_case shapes[] = {
    {1, 4, 1, 1, 81, 11},    {2, 4, 1, 1, 81, 9},     {3, 4, 2, 0, 81, 16},
    {4, 4, 2, 0, 81, 12},    {5, 2, 4, 1, 81, 13},    {6, 2, 4, 1, 81, 11},
    {7, 2, 7, 0, 64, 12},    {8, 2, 7, 0, 64, 10},    {9, 2, 12, 0, 169, 15},
    {10, 2, 12, 0, 169, 12}, {11, 2, 16, 0, 289, 12}, {12, 1, 60, 1, 121, 19},
};

TEST(Huffman, CodebookShapesAndSortedLists) {
    for (const shape_case &c : shapes) {
        SCOPED_TRACE(c.number);
        const huff_codebook &cb = codebook(c.number);
        EXPECT_EQ(cb.dimension, c.dimension);
        EXPECT_EQ(cb.largest_value, c.largest_value);
        EXPECT_EQ(cb.is_signed, c.is_signed);
        EXPECT_EQ(cb.entry_count, c.entry_count);
        // Codebook 5 is signed up to 4: modulus 9, offset 4. Codebook 9 is unsigned up to 12:
        // modulus 13, offset 0.
        EXPECT_EQ(cb.modulus, c.is_signed ? 2 * c.largest_value + 1 : c.largest_value + 1);
        EXPECT_EQ(cb.offset, c.is_signed ? c.largest_value : 0);
        EXPECT_EQ(huff_lookups[c.number].max_length, c.longest);

        // The sorted list is the index-order list, ordered by length then code.
        std::vector<huff_entry> expect(index_order[c.number],
                                       index_order[c.number] + c.entry_count);
        std::sort(expect.begin(), expect.end(), [](const huff_entry &a, const huff_entry &b) {
            return a.length != b.length ? a.length < b.length : a.code < b.code;
        });
        for (int i = 0; i < c.entry_count; ++i) {
            EXPECT_EQ(cb.entries[i].index, expect[size_t(i)].index) << i;
            EXPECT_EQ(cb.entries[i].length, expect[size_t(i)].length) << i;
            EXPECT_EQ(cb.entries[i].code, expect[size_t(i)].code) << i;
        }
        // The slot after the greatest possible length closes the table, so it must equal the entry
        // count.
        EXPECT_EQ(huff_lookups[c.number].length_start[HUFF_MAX_LENGTH + 1], c.entry_count);

        // The longest codeword with its sign bits bounds how many codewords one peek serves.
        if (c.number == SCALE_FACTOR_CODEBOOK) continue;
        int longest = 0;
        for (int i = 0; i < c.entry_count; ++i) {
            int signs = 0;
            for (int j = 0, index = expect[size_t(i)].index; j < c.dimension; ++j) {
                // The index is a number in base modulus with one digit per value, and in an
                // unsigned codebook each nonzero digit costs a sign bit. Index 63 of codebook 7
                // has the digits 7 and 7, so two signs; index 8 has 0 and 1, so one.
                signs += !c.is_signed && index % cb.modulus != 0;
                index /= cb.modulus;
            }
            // The maximum is taken over the sums, since the longest codeword need not be the one
            // with the most signs.
            longest = std::max(longest, expect[size_t(i)].length + signs);
        }
        EXPECT_EQ(huff_max_codeword_bits[c.number], longest);
    }
}

// Every codeword, at every bit phase and followed by either filler, decodes to its own index in
// both decoders and consumes exactly its length.
TEST(Huffman, EveryCodewordBothDecoders) {
    for (int n = 1; n <= 12; ++n) {
        const huff_codebook &cb = codebook(n);
        for (int i = 0; i < cb.entry_count; ++i) {
            const huff_entry &e = index_order[n][i];
            // The phases are 0, 3 and 6; from phase 6 a 19-bit codeword ends at bit 25 and so
            // touches four bytes.
            for (int phase = 0; phase < 8; phase += 3) {
                // With zeros and then ones behind the codeword, a decoder that lets later bits
                // sway its answer fails on one of the two.
                for (uint32_t filler : {0u, 0xffffffffu}) {
                    bit_writer w;
                    w.put(0x55, phase);
                    w.put(e.code, e.length);
                    w.put(filler, 32);
                    bit_reader fast, slow;
                    bit_reader_init(fast, w.bytes.data(), w.bytes.size());
                    bit_reader_init(slow, w.bytes.data(), w.bytes.size());
                    skip_bits(fast, uint64_t(phase));
                    skip_bits(slow, uint64_t(phase));
                    ASSERT_EQ(decode_codeword(fast, n), e.index) << n << " " << i;
                    ASSERT_EQ(decode_codeword_linear(slow, n), e.index) << n << " " << i;
                    ASSERT_EQ(fast.pos, uint64_t(phase + e.length));
                    ASSERT_EQ(slow.pos, fast.pos);
                }
            }
        }
    }
}

// Random bits are a valid stream of every codebook (complete prefix codes): both decoders walk
// it identically, including past the end, where the reader yields zeros.
TEST(Huffman, RandomBitsBothDecoders) {
    std::mt19937 rng(47);
    std::vector<uint8_t> data(4096);
    for (int n = 1; n <= 12; ++n) {
        for (uint8_t &b : data) b = uint8_t(rng());
        bit_reader fast, slow;
        bit_reader_init(fast, data.data(), data.size());
        bit_reader_init(slow, data.data(), data.size());
        // The 4096 bytes hold 32768 bits, and the walk goes on until at least 32832. It ends
        // because every codeword takes at least one bit.
        while (fast.pos < bits_total(fast) + 64) {
            const int a = decode_codeword(fast, n);
            const int b = decode_codeword_linear(slow, n);
            ASSERT_EQ(a, b) << n << " at " << slow.pos;
            ASSERT_EQ(fast.pos, slow.pos) << n;
        }
    }
}

TEST(Huffman, ScaleFactorDeltaIsIndexMinus60) {
    // Codes 0 (index 60), 100 (index 59) and 1010 (index 61).
    bit_writer w;
    // One, three and four bits fill the byte exactly, so a wrong length in one codeword spoils the
    // next and the final position.
    w.put(0b0'100'1010, 8);
    bit_reader br;
    bit_reader_init(br, w.bytes.data(), w.bytes.size());
    EXPECT_EQ(decode_scale_factor_delta(br), 0);
    EXPECT_EQ(decode_scale_factor_delta(br), -1);
    EXPECT_EQ(decode_scale_factor_delta(br), 1);
    EXPECT_EQ(br.pos, 8u);
}

} // namespace
