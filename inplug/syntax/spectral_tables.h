// The constant tables of spectral decoding: |q|^(4/3) and the scale-factor gains, the direct
// tables that give each codebook's common codewords as dequantised values, and the short
// escape sequences. Built when the library loads (spectral_tables.cpp).
#pragma once

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>

// The tables are the library's own: addressed directly, not through the global offset table,
// from the kernels that read them in every codeword loop.
#if defined(__ELF__)
#define SPECTRAL_TABLE_VISIBILITY [[gnu::visibility("hidden")]]
#else
#define SPECTRAL_TABLE_VISIBILITY
#endif

// Exponent of the inverse quantiser, |q|^(4/3), as the decoder has always used it.
constexpr double POW43_EXPONENT = 1.333333333333333;
constexpr int TABLE_SIZE = 128;
// |q|^(4/3) is kept for every magnitude an escape can give (8191, plus 15 from a pulse), each
// entry the same power as computed on demand above 127.
constexpr int POW43_SIZE = 8192 + 16;

// Unescaped spectrum values lie within +-16.
constexpr int SIGNED_POW43_CENTRE = 16;

struct spectral_tables {
    float gain_table[TABLE_SIZE];                    // 2^(i/4): scale factors 100 to 227
    float pow43_table[POW43_SIZE];                   // i^(4/3)
    float scale_gain[256];                           // the gain of every scale factor
    float signed_pow43[2 * SIGNED_POW43_CENTRE + 1]; // sign(v) |v|^(4/3) at v + 16
};

inline float pow43_computed(uint32_t a) {
    return float(std::pow(double(a), POW43_EXPONENT));
}

// sign(q) x |q|^(4/3); the sign is moved in as a bit, so mixed signs cost no branch.
inline float dequantize_with(int32_t q, const float *pow43) {
    const uint32_t sign = uint32_t(q) & 0x80000000u;
    const uint32_t a = sign ? 0u - uint32_t(q) : uint32_t(q);
    float m;
    if (a < uint32_t(POW43_SIZE)) [[likely]]
        m = pow43[a];
    else
        m = pow43_computed(a);
    return std::bit_cast<float>(std::bit_cast<uint32_t>(m) | sign);
}

// Filled when the library loads, so decoding never meets empty tables; constant from then on.
SPECTRAL_TABLE_VISIBILITY extern const spectral_tables spectral_table;

// Direct decoding of the common codewords into dequantised values. For every pattern of the
// next K bits whose codeword and sign bits fit in it, an entry gives the bits used and the
// codeword's values with their signs, as a place in a table of dequantised value tuples, so a
// codeword costs one lookup, one load and a multiply. Longer codewords (entry 0) take the general
// route. K per codebook trades the share of codewords served directly against the size of the
// table.
constexpr int direct_bits[12] = {0, 9, 9, 11, 13, 10, 10, 11, 11, 11, 12, 13};

// A 16-bit entry: bits 0-3 the bits used (0: take the general route), bit 4 clear, bit 5 the
// escape mark, then two 5-bit fields (bits 6-10 and 11-15) giving the signed values as small
// indices into tables of a few dequantised values (a few hundred bytes, where tables of whole
// tuples would take kilobytes of the L1 cache beside the entries). A quadruple holds two pairs,
// each as an index 0 to 24 into the pairs of values -2 to 2; a pair holds its two values, v + 15.
// The window shifts by the entry as it is: a shift by a register takes only its low 6 bits, which
// are the bits used, so the next lookup waits for the load and two shifts and no mask. Codebook
// 11's values -16 and 16 (escapes) do not fit a field: an entry holding one sets the escape mark
// and gives in place of the fields the place of its pair among the 128 pairs with an escape, in a
// side table of both values as indices 0 to 33 (v + 15, or 32 for -16 and 33 for 16); its shift
// goes 32 bits too far, and the escape route (which ends the run anyway) refills the window from
// the position, which has moved by the bits used alone.
constexpr int DIRECT_FIELD_SHIFT = 6;
constexpr int DIRECT_FIELD_BITS = 5;
constexpr uint32_t DIRECT_LENGTH = 15;
constexpr uint32_t DIRECT_ESCAPE = 32;
constexpr int QUAD_PAIR_BASE = 5;     // values -2 to 2
constexpr int PAIR_VALUE_CENTRE = 15; // index of the value 0
constexpr int ESCAPE_PAIRS = 128;     // pairs of -16 to 16 with -16 or 16 in them
constexpr int ESCAPE_INDEX_BITS = 6;  // each value's index in a side table entry
constexpr uint32_t PAIR_ESCAPE_INDEX = 32;

constexpr int direct_table_offset(int cb) {
    int o = 0;
    for (int i = 1; i < cb; ++i) o += 1 << direct_bits[i];
    return o;
}
constexpr int DIRECT_ENTRIES = direct_table_offset(12);

struct direct_tables {
    uint16_t entries[DIRECT_ENTRIES];
    // (a, b) at (a + 2) 5 + b + 2, 16 bytes apart so that a field masked in place is the offset.
    alignas(16) float quad_pairs[QUAD_PAIR_BASE * QUAD_PAIR_BASE][4];
    alignas(16) float pair_values[2 * PAIR_VALUE_CENTRE + 4]; // by the index above, then -16, 16
    uint16_t escape_pairs[ESCAPE_PAIRS]; // the indices of both values, 6 bits each
};

// Built after spectral_table, whose values it holds.
SPECTRAL_TABLE_VISIBILITY extern const direct_tables direct_table;

// The short escape_sequences (up to two ones in the prefix: magnitudes 16 to 127, most of those
// at high rates) by the next 9 bits: the bits used (bits 0-3) and the magnitude (bits 4-15); 0
// for a longer sequence, which is decoded by counting its ones.
constexpr int ESCAPE_DIRECT_BITS = 9;

struct escape_direct_table {
    uint16_t entry[1 << ESCAPE_DIRECT_BITS];
};

constexpr escape_direct_table make_escape_direct() {
    escape_direct_table t{};
    for (uint32_t bits = 0; bits < (1u << ESCAPE_DIRECT_BITS); ++bits) {
        int ones = 0;
        while (ones < ESCAPE_DIRECT_BITS && ((bits >> (ESCAPE_DIRECT_BITS - 1 - ones)) & 1u))
            ++ones;
        const int n = 4 + ones;
        const int length = ones + 1 + n;
        if (length > ESCAPE_DIRECT_BITS) continue;
        const uint32_t word = (bits >> (ESCAPE_DIRECT_BITS - length)) & ((1u << n) - 1);
        t.entry[bits] = uint16_t(uint32_t(length) | ((1u << n) + word) << 4);
    }
    return t;
}

constexpr escape_direct_table escape_direct = make_escape_direct();
