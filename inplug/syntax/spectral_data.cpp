#include "syntax/spectral_data.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <type_traits>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define SPECTRAL_SSE2 1
#endif

#if AACPLUG_WIDE_VECTORS
#include <immintrin.h>
#endif

#include "syntax/band_tables.h"
#include "syntax/huffman.h"

namespace {

// Exponent of the inverse quantiser, |q|^(4/3), as the decoder has always used it.
constexpr double POW43_EXPONENT = 1.333333333333333;
constexpr int TABLE_SIZE = 128;
// |q|^(4/3) is kept for every magnitude an escape can give (8191, plus 15 from a pulse), each
// entry the same power as computed on demand above 127.
constexpr int POW43_SIZE = 8192 + 16;
// Decoded values run past the last band by at most one quadruple.
constexpr int Q_SIZE = 1024 + 4;

// Unescaped spectrum values lie within +-16.
constexpr int SIGNED_POW43_CENTRE = 16;

struct spectral_tables {
    float gain_table[TABLE_SIZE];                    // 2^(i/4): scale factors 100 to 227
    float pow43_table[POW43_SIZE];                   // i^(4/3)
    float scale_gain[256];                           // the gain of every scale factor
    float signed_pow43[2 * SIGNED_POW43_CENTRE + 1]; // sign(v) |v|^(4/3) at v + 16
};

float pow43_computed(uint32_t a) {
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

spectral_tables make_tables() {
    spectral_tables t;
    for (int i = 0; i < TABLE_SIZE; ++i) t.gain_table[i] = float(std::pow(2.0, 0.25 * i));
    for (int i = 0; i < POW43_SIZE; ++i) t.pow43_table[i] = pow43_computed(uint32_t(i));
    // Scale factor 0 silences its band; 100 to 227 come from the gain table; the rest are
    // powers of two computed the same way.
    for (int sf = 0; sf < 256; ++sf)
        t.scale_gain[sf] = sf == 0 ? 0.0f
                           : sf >= 100 && sf < 100 + TABLE_SIZE
                               ? t.gain_table[sf - 100]
                               : float(std::pow(2.0, 0.25 * (sf - 100)));
    for (int v = -SIGNED_POW43_CENTRE; v <= SIGNED_POW43_CENTRE; ++v)
        t.signed_pow43[v + SIGNED_POW43_CENTRE] = dequantize_with(v, t.pow43_table);
    return t;
}

// Filled when the library loads, so decoding never meets empty tables; constant from then on.
const spectral_tables tables = make_tables();

bool is_zero_or_noise_or_intensity(int cb) {
    return cb == 0 || cb >= 13;
}

int layout_band_count(const window_info &info) {
    const int groups = info.num_groups < 1 ? 1 : (info.num_groups > 8 ? 8 : info.num_groups);
    const int n = groups * info.bands_per_window[0];
    return n < 200 ? n : 200;
}

// The stream from bit `pos`, MSB first: at least 57 valid bits (zeros past the end).
inline uint64_t peek64(const bit_reader &br, uint64_t pos) {
    const size_t byte = size_t(pos >> 3);
    return load_be64(br, byte) << (pos & 7);
}

// A 64-bit peek holds at least 57 valid bits.
constexpr int PEEK_BITS = 57;

// The values of each index of a quadruple codebook shape, one byte each, lowest first.
template <int M, int O> constexpr std::array<uint32_t, M * M * M * M> quad_values() {
    std::array<uint32_t, M * M * M * M> t{};
    for (int i = 0; i < M * M * M * M; ++i) {
        const int v[4] = {i / (M * M * M) - O, i / (M * M) % M - O, i / M % M - O, i % M - O};
        for (int j = 0; j < 4; ++j) t[size_t(i)] |= uint32_t(uint8_t(int8_t(v[j]))) << (8 * j);
    }
    return t;
}

constexpr std::array<uint32_t, 81> signed_quads = quad_values<3, 1>();   // codebooks 1, 2
constexpr std::array<uint32_t, 81> unsigned_quads = quad_values<3, 0>(); // codebooks 3, 4

template <int CB> struct book {
    static constexpr codebook_shape shape = codebook_shapes[CB];
    static constexpr int D = shape.dimension;
    static constexpr unsigned M = unsigned(codebook_modulus(shape));
    static constexpr int O = codebook_offset(shape);
    static constexpr bool UNSIGNED = !shape.is_signed;
    static constexpr int PER_PEEK = PEEK_BITS / huff_max_codeword_bits[CB];

    static void unpack(unsigned index, int32_t *v) {
        if constexpr (D == 4) {
            const uint32_t packed = (UNSIGNED ? unsigned_quads : signed_quads)[index];
            for (int j = 0; j < 4; ++j) v[j] = int8_t(uint8_t(packed >> (8 * j)));
        } else {
            v[0] = int32_t(index / M) - O;
            v[1] = int32_t(index % M) - O;
        }
    }

    // One codeword with its sign bits from the top of `window` into v[0..D); answers the bits
    // used. That count comes straight from the table entry and shifts the window as it is, so
    // the next codeword's lookup waits for one load, not for the unpacking.
    static int decode(const huff_lookup &lk, uint64_t window, int32_t *v) {
        const uint32_t e = lk.first[window >> (64 - HUFF_FIRST_BITS)];
        int total = huff_entry_total(e);
        int index = huff_entry_index(e);
        if (total >= HUFF_LONG_PREFIX) [[unlikely]]
            index = huff_decode_bits(lk, shape, window, total);
        unpack(unsigned(index), v);
        if constexpr (UNSIGNED) {
            // One sign bit per nonzero value, in order, right after the codeword.
            int signs = 0;
            for (int j = 0; j < D; ++j) signs += v[j] != 0;
            uint64_t bits = window << (total - signs);
            for (int j = 0; j < D; ++j) {
                const uint32_t nz = v[j] != 0;
                const int32_t neg = int32_t(uint32_t(bits >> 63) & nz);
                v[j] = (v[j] ^ -neg) + neg;
                bits <<= nz;
            }
        }
        return total;
    }

    static bool has_escape(const int32_t *v) {
        if constexpr (CB == ESCAPE_CODEBOOK)
            return v[0] == 16 || v[0] == -16 || v[1] == 16 || v[1] == -16;
        return false;
    }
};

// escape_sequence of both values of a codebook 11 pair, first v[0], then v[1].
inline bool read_escapes(bit_reader &br, uint64_t &pos, int32_t *v) {
    br.pos = pos;
    const bool ok = read_escape(br, v[0]) && read_escape(br, v[1]);
    pos = br.pos;
    return ok;
}

// Decodes `count` codewords of codebook CB into quantised values out[0..count * D). Each 64-bit
// peek serves as many codewords as it surely holds; an escape sequence ends the run of the peek.
// Answers false on an invalid escape.
template <int CB> bool decode_codewords(bit_reader &br, int count, int32_t *out) {
    using B = book<CB>;
    constexpr int D = B::D;
    const huff_lookup &lk = huff_lookups[CB];
    uint64_t pos = br.pos;
    while (count > 0) {
        uint64_t window = peek64(br, pos);
        const int n = count < B::PER_PEEK ? count : B::PER_PEEK;
        int i = 0;
        for (; i < n; ++i, out += D) {
            const int len = B::decode(lk, window, out);
            window <<= len & 63;
            pos += uint64_t(len);
            if (B::has_escape(out)) [[unlikely]] {
                if (!read_escapes(br, pos, out)) return false;
                ++i;
                out += D;
                break;
            }
        }
        count -= i;
    }
    br.pos = pos;
    return true;
}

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

// The place of each pair (a, b) with -16 or 16 in it among those pairs, at (a + 16) 33 + b + 16.
constexpr std::array<uint8_t, 33 * 33> escape_pair_places = [] {
    std::array<uint8_t, 33 * 33> t{};
    int n = 0;
    for (int a = -16; a <= 16; ++a)
        for (int b = -16; b <= 16; ++b)
            if (a == 16 || a == -16 || b == 16 || b == -16)
                t[size_t((a + 16) * 33 + b + 16)] = uint8_t(n++);
    return t;
}();
static_assert(escape_pair_places[33 * 33 - 1] == ESCAPE_PAIRS - 1);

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

template <int CB> void fill_direct(direct_tables &t) {
    using B = book<CB>;
    constexpr int D = B::D;
    constexpr int K = direct_bits[CB];
    uint16_t *entries = t.entries + direct_table_offset(CB);
    for (uint32_t bits = 0; bits < (1u << K); ++bits) {
        const uint64_t window = uint64_t(bits) << (64 - K);
        int total;
        const int index = huff_decode_bits(huff_lookups[CB], B::shape, window, total);
        int32_t v[4];
        B::unpack(unsigned(index), v);
        entries[bits] = 0;
        if (total > K) continue;
        // Sign bits of an unsigned codebook: one per nonzero value, in order, after the codeword.
        if constexpr (B::UNSIGNED) {
            int at = total; // bit after the codeword, counted from the top
            for (int j = 0; j < D; ++j) at -= v[j] != 0;
            for (int j = 0; j < D; ++j)
                if (v[j] != 0 && ((bits >> (K - 1 - at++)) & 1u)) v[j] = -v[j];
        }
        uint32_t fields = 0;
        uint32_t mark = 0;
        if constexpr (D == 4) {
            for (int j = 0; j < 2; ++j) {
                const int pair = (v[2 * j] + 2) * QUAD_PAIR_BASE + v[2 * j + 1] + 2;
                fields |= uint32_t(pair) << (DIRECT_FIELD_BITS * j);
            }
        } else if (B::has_escape(v)) {
            mark = DIRECT_ESCAPE;
            const int place = escape_pair_places[size_t((v[0] + 16) * 33 + v[1] + 16)];
            fields = uint32_t(place);
            uint32_t indices = 0;
            for (int j = 0; j < 2; ++j) {
                const uint32_t i = v[j] == -16  ? PAIR_ESCAPE_INDEX
                                   : v[j] == 16 ? PAIR_ESCAPE_INDEX + 1
                                                : uint32_t(v[j] + PAIR_VALUE_CENTRE);
                indices |= i << (ESCAPE_INDEX_BITS * j);
            }
            t.escape_pairs[place] = uint16_t(indices);
        } else {
            for (int j = 0; j < 2; ++j)
                fields |= uint32_t(v[j] + PAIR_VALUE_CENTRE) << (DIRECT_FIELD_BITS * j);
        }
        entries[bits] = uint16_t(uint32_t(total) | mark | fields << DIRECT_FIELD_SHIFT);
    }
}

direct_tables make_direct_tables() {
    direct_tables t{};
    for (int a = 0; a < QUAD_PAIR_BASE; ++a)
        for (int b = 0; b < QUAD_PAIR_BASE; ++b) {
            t.quad_pairs[a * QUAD_PAIR_BASE + b][0] = dequantize_with(a - 2, tables.pow43_table);
            t.quad_pairs[a * QUAD_PAIR_BASE + b][1] = dequantize_with(b - 2, tables.pow43_table);
        }
    for (int i = 0; i <= 2 * PAIR_VALUE_CENTRE; ++i)
        t.pair_values[i] = dequantize_with(i - PAIR_VALUE_CENTRE, tables.pow43_table);
    t.pair_values[PAIR_ESCAPE_INDEX] = dequantize_with(-16, tables.pow43_table);
    t.pair_values[PAIR_ESCAPE_INDEX + 1] = dequantize_with(16, tables.pow43_table);
    fill_direct<1>(t);
    fill_direct<2>(t);
    fill_direct<3>(t);
    fill_direct<4>(t);
    fill_direct<5>(t);
    fill_direct<6>(t);
    fill_direct<7>(t);
    fill_direct<8>(t);
    fill_direct<9>(t);
    fill_direct<10>(t);
    fill_direct<11>(t);
    return t;
}

// After `tables`, which its values come from.
const direct_tables direct = make_direct_tables();

// out[0..D) = the values of direct entry e times gain.
template <int D> inline void emit_direct(float *out, uint32_t e, float gain) {
    if constexpr (D == 4) {
        const char *pairs = reinterpret_cast<const char *>(direct.quad_pairs);
        // Byte offsets of the two pairs (16 bytes apart).
        const float *p0 = reinterpret_cast<const float *>(pairs + ((e >> 2) & (31u << 4)));
        const float *p1 = reinterpret_cast<const float *>(pairs + ((e >> 7) & (31u << 4)));
#if SPECTRAL_SSE2
        // The second pair loaded straight into the upper half: one instruction less than two
        // loads and a move.
        const __m128 lo = _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double *>(p0)));
        const __m128 both = _mm_loadh_pi(lo, reinterpret_cast<const __m64 *>(p1));
        _mm_storeu_ps(out, _mm_mul_ps(both, _mm_set1_ps(gain)));
#else
        out[0] = p0[0] * gain;
        out[1] = p0[1] * gain;
        out[2] = p1[0] * gain;
        out[3] = p1[1] * gain;
#endif
    } else {
        const char *values = reinterpret_cast<const char *>(direct.pair_values);
        // Byte offsets of the two values (4 bytes each).
        out[0] = *reinterpret_cast<const float *>(values + ((e >> 4) & (31u << 2))) * gain;
        out[1] = *reinterpret_cast<const float *>(values + ((e >> 9) & (31u << 2))) * gain;
    }
}

// Codebooks 1, 3, 5, 7 and 9 give the all-zero tuple the one-bit codeword 0, and in most streams
// it is their most frequent one: a run of zero bits is a run of zero tuples, counted with one
// instruction. The values are zero already (their bands are cleared before decoding). (Codebooks
// 2, 6 and 11 code it as three or four zero bits; their runs are too short to gain by it.)
constexpr bool zero_tuple_is_one_bit[12] = {false, true, false, true, false, true,
                                            false, true, false, true, false, false};

// A codeword the direct table does not hold, at `pos`: decoded the general way (with its
// escape sequences) into out[0..D) times gain, pos advanced past it. False on an invalid escape.
template <int CB> bool decode_long_codeword(bit_reader &br, uint64_t &pos, float *out, float gain) {
    using B = book<CB>;
    int32_t v[4];
    pos += uint64_t(B::decode(huff_lookups[CB], peek64(br, pos), v));
    if (B::has_escape(v)) {
        if (!read_escapes(br, pos, v)) return false;
        for (int j = 0; j < B::D; ++j) out[j] = dequantize_with(v[j], tables.pow43_table) * gain;
    } else {
        for (int j = 0; j < B::D; ++j)
            out[j] = tables.signed_pow43[SIGNED_POW43_CENTRE + v[j]] * gain;
    }
    return true;
}

// The next stream bits of a section's codeword loop, carried from band to band and window to
// window: `bits` holds them MSB first from stream position `at`, at least PEEK_BITS of them sure
// (the stream's own bits, or zeros past its end) when filled, and the loops refill it before
// they could use more than were sure at the fill. Keeping only the position (not the count of
// sure bits left) makes a refill a load and a shift.
struct codeword_window {
    uint64_t bits;
    uint64_t at;

    uint64_t pos() const { return at; }
    [[gnu::always_inline]] void fill(const bit_reader &br, uint64_t from) {
        bits = peek64(br, from);
        at = from;
    }
    void consume(int n) {
        bits <<= n;
        at += uint64_t(n);
    }
    // Past the codeword of direct entry e: the shift takes the entry as it is (an escape entry's
    // 32 bits further, so the escape route refills the bits from the position).
    [[gnu::always_inline]] void consume_entry(uint32_t e) {
        bits <<= e & 63;
        at += e & DIRECT_LENGTH;
    }
};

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

// The codebook 11 pair of escape entry `e`, whose codeword and sign bits the window's position has
// just passed, with the escape_sequence of each escape value (first value first) read from there,
// into out[0..1] times gain. False for an escape prefix over 8 ones.
[[gnu::always_inline]] inline bool emit_escaped_pair(const bit_reader &br, codeword_window &w,
                                                     uint32_t e, float *out, float gain) {
    const uint32_t indices = direct.escape_pairs[(e >> DIRECT_FIELD_SHIFT) & (ESCAPE_PAIRS - 1)];
    // The two escape_sequences take at most 42 bits.
    w.fill(br, w.pos());
    for (int j = 0; j < 2; ++j) {
        const uint32_t i = (indices >> (ESCAPE_INDEX_BITS * j)) & 63u;
        float m = direct.pair_values[i];
        if (i >= PAIR_ESCAPE_INDEX) {
            const uint32_t x = escape_direct.entry[w.bits >> (64 - ESCAPE_DIRECT_BITS)];
            uint32_t magnitude = x >> 4;
            if (x != 0) [[likely]] {
                w.consume(int(x & 15));
            } else {
                // (| 1: no test for a window of ones; 63 and 64 are both refused.)
                const int ones = std::countl_zero(~w.bits | 1);
                if (ones > 8) return false;
                const int n = 4 + ones;
                magnitude = (1u << n) + uint32_t((w.bits << (ones + 1)) >> (64 - n));
                w.consume(2 * ones + 5);
            }
            const uint32_t sign = i == PAIR_ESCAPE_INDEX ? 0x80000000u : 0u;
            m = std::bit_cast<float>(std::bit_cast<uint32_t>(tables.pow43_table[magnitude]) | sign);
        }
        out[j] = m * gain;
    }
    return true;
}

// The codewords of a codebook with a one-bit zero tuple from the window into dequantised values
// from `out` up to `stop` (a whole number of tuples further, cleared before), each nonzero tuple
// times gain_of(its place); runs of zero tuples are skipped over.
template <int CB, class GainOf>
[[gnu::always_inline]] inline void decode_skipping(bit_reader &br, codeword_window &w, float *out,
                                                   float *const stop, GainOf gain_of) {
    using B = book<CB>;
    constexpr int D = B::D;
    constexpr int K = direct_bits[CB];
    const uint16_t *entries = direct.entries + direct_table_offset(CB);
    // Per refill: runs of zero tuples (often none), each skipped without a branch on its
    // length, between codewords, while the window surely holds the next one.
    int left = int(stop - out) / D;
    while (left > 0) {
        w.fill(br, w.pos());
        uint64_t window = w.bits;
        int used = 0; // of the PEEK_BITS sure bits of the window
        bool general = false;
        for (;;) {
            // (| 1: a count needing no test for a zero window; the bounds below are under 63.)
            int zeros = std::countl_zero(window | 1);
            zeros = zeros < left ? zeros : left;
            zeros = zeros < PEEK_BITS - used ? zeros : PEEK_BITS - used;
            window <<= zeros;
            used += zeros;
            out += zeros * D;
            left -= zeros;
            if (left == 0 || used > PEEK_BITS - K) break;
            const uint32_t e = entries[window >> (64 - K)];
            const int len = int(e & DIRECT_LENGTH);
            if (len == 0) [[unlikely]] {
                general = true;
                break;
            }
            window <<= e & 63; // the bits used (no escapes in these codebooks)
            used += len;
            emit_direct<D>(out, e, gain_of(out));
            out += D;
            if (--left == 0 || used > PEEK_BITS - K) break;
        }
        w.consume(used);
        if (!general) continue;
        uint64_t pos = w.pos();
        decode_long_codeword<CB>(br, pos, out, gain_of(out)); // no escapes in these codebooks
        w.fill(br, pos);
        out += D;
        --left;
    }
}

// Codewords of codebook CB from the window into dequantised values times `gain`, from `out` up
// to `stop` (a whole number of tuples further). An entry of the direct table serves each codeword
// it holds; the others take the general route. Zero runs of the codebooks with a one-bit zero tuple
// are skipped over. Answers false on an invalid escape.
template <int CB>
[[gnu::always_inline]] inline bool decode_band_scaled(bit_reader &br, codeword_window &w,
                                                      float *out, float *const stop, float gain) {
    using B = book<CB>;
    constexpr int D = B::D;
    constexpr int K = direct_bits[CB];
    const uint16_t *entries = direct.entries + direct_table_offset(CB);
    if constexpr (zero_tuple_is_one_bit[CB]) {
        decode_skipping<CB>(br, w, out, stop, [gain](const float *) { return gain; });
    } else {
        // The window is refilled for every run of as many codewords as it surely holds, so the
        // inner loop runs a count known before it starts rather than testing the bits left.
        constexpr int PER_FILL = PEEK_BITS / K;
        while (out != stop) {
            w.fill(br, w.pos());
            const int left = int(stop - out) / D;
            const int n = left < PER_FILL ? left : PER_FILL;
            for (int i = 0; i < n; ++i) {
                const uint32_t e = entries[w.bits >> (64 - K)];
                if ((e & DIRECT_LENGTH) == 0) [[unlikely]] {
                    uint64_t pos = w.pos();
                    if (!decode_long_codeword<CB>(br, pos, out, gain)) return false;
                    w.fill(br, pos);
                    out += D;
                    break;
                }
                w.consume_entry(e);
                if constexpr (CB == ESCAPE_CODEBOOK) {
                    if (e & DIRECT_ESCAPE) {
                        if (!emit_escaped_pair(br, w, e, out, gain)) return false;
                        out += D;
                        break;
                    }
                }
                emit_direct<D>(out, e, gain);
                out += D;
            }
        }
    }
    return true;
}

// Scales dequantised values by a band's gain; band widths are multiples of 4. A gain that
// overflows to infinity keeps zero values zero (0 x inf would otherwise give NaN).
void scale_band(float *c, int n, float gain) {
    if (gain <= std::numeric_limits<float>::max()) [[likely]] {
        int i = 0;
        for (; i + 4 <= n; i += 4)
            for (int j = 0; j < 4; ++j) c[i + j] *= gain;
        for (; i < n; ++i) c[i] *= gain;
    } else {
        for (int i = 0; i < n; ++i) c[i] = c[i] == 0.0f ? 0.0f : c[i] * gain;
    }
}

// A band whose gain overflows to infinity, from `pos`: decoded unscaled, then scaled keeping its
// zeros zero. Kept out of line so that the common loop keeps its window in registers.
template <int CB>
[[gnu::noinline]] bool decode_band_infinite(bit_reader &br, uint64_t &pos, float *out, float *stop,
                                            float gain) {
    codeword_window w;
    w.fill(br, pos);
    if (!decode_band_scaled<CB>(br, w, out, stop, 1.0f)) return false;
    pos = w.pos();
    scale_band(out, int(stop - out), gain);
    return true;
}

// One band, out[0..stop): the gain is multiplied in as the codewords are decoded. Band widths
// are multiples of 4, so a band holds a whole number of tuples.
template <int CB>
[[gnu::always_inline]] inline bool decode_band(bit_reader &br, codeword_window &w, float *out,
                                               float *stop, float gain) {
    if (gain <= std::numeric_limits<float>::max()) [[likely]]
        return decode_band_scaled<CB>(br, w, out, stop, gain);
    uint64_t pos = w.pos();
    if (!decode_band_infinite<CB>(br, pos, out, stop, gain)) return false;
    w.fill(br, pos);
    return true;
}

template <int CB> bool decode_quantized(bit_reader &br, int32_t *q, int count) {
    return decode_codewords<CB>(br, count, q);
}

using quantized_fn = bool (*)(bit_reader &, int32_t *, int);

constexpr quantized_fn quantized_table[12] = {
    nullptr,
    decode_quantized<1>,
    decode_quantized<2>,
    decode_quantized<3>,
    decode_quantized<4>,
    decode_quantized<5>,
    decode_quantized<6>,
    decode_quantized<7>,
    decode_quantized<8>,
    decode_quantized<9>,
    decode_quantized<10>,
    decode_quantized<11>,
};

int dimension_of(int cb) {
    return cb <= 4 ? 4 : 2;
}

// Where the bands of a frame lie, for decoding sections straight into window order.
struct frame_layout {
    const int16_t *tops; // band ends within a window
    int bands;           // bands per window (and per group)
    int window_bins;     // 1024 or 128
    int groups;          // 1 to 8
    int first_window[9]; // of each group, then the end
    // A long window of a sampling-rate row's own layout whose coded bands all have scale factors
    // of 0 to 255: the end and gain of each band (one more past the last), and the band of every
    // four bins. Otherwise both null, and sections go band by band.
    const struct band_step *long_bands;
    const uint8_t *band_of;
};

// The pieces of a short-window section in the order of its codewords: each window's part of a
// band, with its gain; then a stop no position reaches.
struct section_pieces {
    static constexpr int MAX = 128; // 8 short windows of 16 bands
    float *starts[MAX + 1];
    float *ends[MAX + 1];
    float gains[MAX + 1];
    int tuples; // values over all pieces, divided by the codebook's dimension later
};

// Bands b to last - 1 of a group of W windows from piece k on, each band's windows in turn: the
// window count known when compiling, so a band is straight-line code with constant offsets.
// Answers the next piece; ORs each width less one and each scale factor into `seen`.
template <int W>
int gather_group(const int16_t *tops, int bands, int b, int last, const int16_t *sf_row, float *row,
                 int k, section_pieces &p, uint32_t &seen) {
    int lo = b ? tops[b - 1] : 0;
    for (; b < last; ++b, k += W) {
        const int hi = tops[b];
        seen |= uint32_t(hi - lo - 1);
        for (int i = 0; i < W; ++i) {
            const int v = sf_row[i * bands + b];
            seen |= uint32_t(v);
            p.starts[k + i] = row + i * 128 + lo;
            p.ends[k + i] = row + i * 128 + hi;
            p.gains[k + i] = tables.scale_gain[v & 255];
        }
        lo = hi;
    }
    return k;
}

using gather_group_fn = int (*)(const int16_t *, int, int, int, const int16_t *, float *, int,
                                section_pieces &, uint32_t &);

// By the group's window count (1 to 8, as make_frame_layout admits). A call per group through the
// table took fewer instructions than the forms inlined into one function, whose set-up serves
// all eight.
constexpr gather_group_fn gather_groups[9] = {
    nullptr,         gather_group<1>, gather_group<2>, gather_group<3>, gather_group<4>,
    gather_group<5>, gather_group<6>, gather_group<7>, gather_group<8>,
};

// False when a piece is empty, a scale factor lies outside 0 to 255 (whose gain may overflow) or
// there are too many pieces: the section then goes band by band. The checks are gathered into
// one flag tested after the loop, so each band costs a few loads and stores and no branch.
bool gather_pieces(const frame_layout &fl, int s, int end, const int16_t *scale_factors,
                   float *coefs, section_pieces &p) {
    // At most 16 bands a window: a section's pieces, at most one per band of each of the 8
    // windows, then always fit.
    if (fl.bands > section_pieces::MAX / 8) return false;
    const int bands = fl.bands;
    int g = s / bands;
    int b = s - g * bands;
    int k = 0;
    // A scale factor outside 0 to 255 or a band of no bins (whose width less one wraps round)
    // leaves a bit above the low 8 in `seen`.
    uint32_t seen = 0;
    int values = 0;
    for (int n = end - s; n > 0; ++g, b = 0) {
        const int w0 = fl.first_window[g];
        const int windows = fl.first_window[g + 1] - w0;
        const int last = n < bands - b ? b + n : bands;
        n -= last - b;
        values += (fl.tops[last - 1] - (b ? fl.tops[b - 1] : 0)) * windows;
        const int16_t *sf_row = scale_factors + w0 * bands;
        float *row = coefs + w0 * 128;
        k = gather_groups[windows](fl.tops, bands, b, last, sf_row, row, k, p, seen);
    }
    if (seen > 255u) return false;
    p.starts[k] = p.ends[k] = nullptr;
    p.gains[k] = 0.0f;
    p.tuples = values;
    return true;
}

// Where a run of codewords puts its next tuple, and that tuple's gain. step<D>() moves on by one
// tuple, into the next band (or piece) without a branch when the tuple fills one.
//
// The bands of a long window follow each other: the band steps on when the place reaches its
// end, and the gain is the band's.
struct long_cursor {
    const band_step *band;
    float *at;
    float g;
    float *out() const { return at; }
    float gain() const { return g; }
    template <int D> [[gnu::always_inline]] void step() {
        at += D;
        band += size_t(uint32_t(reinterpret_cast<uintptr_t>(at)) == band->end);
        g = band->gain;
    }
};

// Short windows: each window's part of a band is a piece of its own place.
struct piece_cursor {
    const section_pieces *p;
    float *at;
    ptrdiff_t k;
    float g;
    float *out() const { return at; }
    float gain() const { return g; }
    template <int D> [[gnu::always_inline]] void step() {
        at += D;
        // By masks rather than a select, which compilers may turn into a branch.
        const uintptr_t next = uintptr_t(0) - uintptr_t(at == p->ends[k]);
        k += ptrdiff_t(next & 1);
        at = reinterpret_cast<float *>((reinterpret_cast<uintptr_t>(at) & ~next) |
                                       (reinterpret_cast<uintptr_t>(p->starts[k]) & next));
        g = p->gains[k];
    }
};

// `left` tuples of a codebook without a one-bit zero tuple as one run of codewords, placed by the
// cursor: the loop ends only at refills, the run's end and the rare codewords the direct table
// does not hold. Answers false on an invalid escape.
template <int CB, class Cursor>
[[gnu::always_inline]] inline bool decode_run(bit_reader &br, codeword_window &w, Cursor c,
                                              int left) {
    using B = book<CB>;
    constexpr int D = B::D;
    constexpr int K = direct_bits[CB];
    constexpr int PER_FILL = PEEK_BITS / K;
    const uint16_t *entries = direct.entries + direct_table_offset(CB);
    // Codewords of one refill, up to n; answers how many were taken, or -1 on an invalid escape.
    auto run = [&](const int n) __attribute__((always_inline)) {
        int i = 0;
        for (; i < n; ++i) {
            const uint32_t e = entries[w.bits >> (64 - K)];
            if ((e & DIRECT_LENGTH) == 0) [[unlikely]] {
                uint64_t pos = w.pos();
                if (!decode_long_codeword<CB>(br, pos, c.out(), c.gain())) return -1;
                w.fill(br, pos);
                c.template step<D>();
                return i + 1;
            }
            w.consume_entry(e);
            if constexpr (CB == ESCAPE_CODEBOOK) {
                if (e & DIRECT_ESCAPE) {
                    if (!emit_escaped_pair(br, w, e, c.out(), c.gain())) return -1;
                    c.template step<D>();
                    return i + 1;
                }
            }
            emit_direct<D>(c.out(), e, c.gain());
            c.template step<D>();
        }
        return i;
    };
    while (left > 0) {
        w.fill(br, w.pos());
        // A full refill runs a count known when compiling, so its unrolled codewords test no
        // count; only the run's last refill runs the count left.
        const int i = left >= PER_FILL ? run(PER_FILL) : run(left);
        if (i < 0) return false;
        left -= i;
    }
    return true;
}

// The long layout of each sampling-rate row, made once at load: the byte offset of each band's
// end and the band of every group of four bins. The long layouts are the rows' own tables, so a
// layout is known by its pointer.
struct long_band_indexes {
    uint8_t band_of[16][256];
    uint32_t end_offset[16][64];
    bool valid[16];
    long_band_indexes() : band_of{}, end_offset{}, valid{} {
        for (int r = 0; r < 16; ++r) {
            const sampling_rate_row &row = sampling_rate_table[r];
            if (row.long_tops == nullptr || row.long_bands <= 0 || row.long_bands > 64) continue;
            valid[r] = true;
            int lo = 0;
            for (int b = 0; b < row.long_bands; ++b) {
                const int hi = row.long_tops[b];
                if (hi <= lo || hi > 1024 || hi % 4 != 0) {
                    valid[r] = false;
                    break;
                }
                for (int i = lo / 4; i < hi / 4; ++i) band_of[r][i] = uint8_t(b);
                end_offset[r][b] = uint32_t(hi) * uint32_t(sizeof(float));
                lo = hi;
            }
        }
    }
};
const long_band_indexes long_band_index;

// The row whose long layout a long window's is, or -1 when it is none of them or its bands are
// not whole groups of four bins in order.
int long_row_of(const frame_layout &fl) {
    for (int r = 0; r < 16; ++r)
        if (sampling_rate_table[r].long_tops == fl.tops &&
            sampling_rate_table[r].long_bands == fl.bands)
            return long_band_index.valid[r] ? r : -1;
    return -1;
}

// Bands s to end - 1 (counted over all groups) of one section, through one codeword window.
template <int CB>
bool decode_section(bit_reader &br, const frame_layout &fl, int s, int end,
                    const int16_t *scale_factors, float *coefs) {
    if (s >= end) return true;
    codeword_window w;
    w.fill(br, br.pos);
    bool ok = true;
    section_pieces pieces;
    if (fl.window_bins == 1024 && fl.long_bands != nullptr) {
        const band_step *const bands = fl.long_bands;
        float *const lo = coefs + (s ? fl.tops[s - 1] : 0);
        float *const hi = coefs + fl.tops[end - 1];
        if constexpr (zero_tuple_is_one_bit[CB]) {
            // A codebook that skips its zero tuples: its runs of zeros often cross band ends, so
            // the section is one run, and every nonzero tuple takes the gain of the band it lies
            // in, found by its place.
            const uint8_t *const band_of = fl.band_of;
            decode_skipping<CB>(br, w, lo, hi, [=](const float *at) {
                return bands[band_of[(at - coefs) >> 2]].gain;
            });
        } else {
            ok = decode_run<CB>(br, w, long_cursor{bands + s, lo, bands[s].gain},
                                int(hi - lo) / book<CB>::D);
        }
    } else if (fl.window_bins == 1024) {
        // Long window of another layout or with a scale factor whose gain may overflow: band by
        // band.
        float *out = coefs + (s ? fl.tops[s - 1] : 0);
        const int16_t *top = fl.tops + s;
        const int16_t *const last = fl.tops + end;
        const int16_t *sf = scale_factors + s;
        for (; top != last && ok; ++top, ++sf) {
            float *const stop = coefs + *top;
            ok = decode_band<CB>(br, w, out, stop, scale_factor_gain(*sf));
            out = stop;
        }
    } else if (gather_pieces(fl, s, end, scale_factors, coefs, pieces)) {
        if constexpr (zero_tuple_is_one_bit[CB]) {
            // Short windows of a codebook that skips its zero tuples: the section's codewords are
            // decoded as one run into a cleared row in their own order, unscaled, then each piece
            // is scaled into its window.
            alignas(16) float row[1024];
            std::memset(row, 0, size_t(pieces.tuples) * sizeof(float));
            ok = decode_band_scaled<CB>(br, w, row, row + pieces.tuples, 1.0f);
            const float *from = row;
            for (int k = 0; pieces.starts[k] != nullptr && ok; ++k) {
                float *to = pieces.starts[k];
                const float gain = pieces.gains[k];
                for (; to != pieces.ends[k]; to += 4, from += 4)
                    for (int j = 0; j < 4; ++j) to[j] = from[j] * gain;
            }
        } else {
            ok = decode_run<CB>(br, w, piece_cursor{&pieces, pieces.starts[0], 0, pieces.gains[0]},
                                pieces.tuples / book<CB>::D);
        }
    } else {
        // Short windows: every window of the band's group in turn, each with its own row of scale
        // factors.
        int g = s / fl.bands;
        int b = s - g * fl.bands;
        for (int n = s; n < end && ok; ++n, b = b + 1 == fl.bands ? 0 : b + 1, g += b == 0) {
            const int lo = b ? fl.tops[b - 1] : 0;
            const int width = fl.tops[b] - lo;
            for (int w0 = fl.first_window[g]; w0 < fl.first_window[g + 1] && ok; ++w0) {
                float *const out = coefs + w0 * 128 + lo;
                ok = decode_band<CB>(br, w, out, out + width,
                                     scale_factor_gain(scale_factors[w0 * fl.bands + b]));
            }
        }
    }
    br.pos = w.pos();
    return ok;
}

using section_fn = bool (*)(bit_reader &, const frame_layout &, int, int, const int16_t *, float *);

constexpr section_fn section_table[12] = {
    nullptr,           decode_section<1>, decode_section<2>,  decode_section<3>,
    decode_section<4>, decode_section<5>, decode_section<6>,  decode_section<7>,
    decode_section<8>, decode_section<9>, decode_section<10>, decode_section<11>,
};

// Bands of one window: dequantised value times the band's gain. A band whose gain overflows to
// infinity keeps its zero values zero (0 x inf would otherwise give NaN).
void scale_window(const int32_t *q, float *coefs, int bins, const int16_t *tops, int bands,
                  const int16_t *scale_factors, const float *pow43) {
    int bin = 0;
    for (int b = 0; b < bands; ++b) {
        int top = tops[b];
        if (top > bins) top = bins;
        const float g = scale_factor_gain(scale_factors[b]);
        if (g <= std::numeric_limits<float>::max()) {
            for (; bin < top; ++bin) coefs[bin] = dequantize_with(q[bin], pow43) * g;
        } else {
            for (; bin < top; ++bin)
                coefs[bin] = q[bin] == 0 ? 0.0f : dequantize_with(q[bin], pow43) * g;
        }
    }
    for (; bin < bins; ++bin) coefs[bin] = dequantize_with(q[bin], pow43);
}

// Dequantises and scales a frame in window order.
void scale_frame(const int32_t *q, const window_info &info, const int16_t *scale_factors,
                 float *coefs) {
    const int windows = info.num_windows < 8 ? info.num_windows : 8;
    int base = 0;
    int n = 0;
    for (int w = 0; w < windows; ++w) {
        const int bins = info.bins_per_window[w];
        if (bins <= 0 || base + bins > 1024) break;
        int bands = info.bands_per_window[w];
        if (bands > 128 - n) bands = 128 - n;
        scale_window(q + base, coefs + base, bins, info.band_tops[w], bands, scale_factors + n,
                     tables.pow43_table);
        n += bands;
        base += bins;
    }
    for (; base < 1024; ++base) coefs[base] = dequantize_with(q[base], tables.pow43_table);
}

} // namespace

void init_spectral_tables() {
    // The tables are constant and already filled when the library loads; rebuilding them at
    // every open would give the same values.
}

int unpack_index(int32_t *values, int index, int codebook_number) {
    if (codebook_number < 1 || codebook_number > 12) return 0;
    const huff_codebook &cb = codebook(codebook_number);
    const int m = cb.modulus;
    const int o = cb.offset;
    if (cb.dimension == 4) {
        values[0] = index / (m * m * m) - o;
        index -= (values[0] + o) * m * m * m;
        values[1] = index / (m * m) - o;
        index -= (values[1] + o) * m * m;
        values[2] = index / m - o;
        index -= (values[2] + o) * m;
        values[3] = index - o;
    } else if (cb.dimension == 2) {
        values[0] = index / m - o;
        values[1] = index - (values[0] + o) * m - o;
    } else {
        values[0] = index - o;
    }
    return cb.dimension;
}

void read_sign_bits(bit_reader &br, int32_t *values, int count) {
    for (int i = 0; i < count; ++i)
        if (values[i] != 0 && read_bit(br)) values[i] = -values[i];
}

bool read_escape(bit_reader &br, int32_t &value) {
    if (value != 16 && value != -16) return true;
    // escape_sequence: a prefix of ones closed by a zero, then a word of 4 + (number of ones)
    // bits. The standard's largest prefix is 8 ones; longer ones are refused.
    const uint32_t window = peek_bits(br, 32);
    const int ones = std::countl_one(window);
    if (ones > 8) {
        skip_bits(br, 9);
        return false;
    }
    const int n = 4 + ones;
    const uint32_t word = (window << (ones + 1)) >> (32 - n);
    skip_bits(br, uint64_t(ones + 1 + n));
    const int32_t magnitude = int32_t((1u << n) + word);
    value = value < 0 ? -magnitude : magnitude;
    return true;
}

float dequantize(int32_t q) {
    return dequantize_with(q, tables.pow43_table);
}

float scale_factor_gain(int sf) {
    if (sf >= 0 && sf < 256) return tables.scale_gain[sf];
    if (sf >= 100 && sf < 100 + TABLE_SIZE) return tables.gain_table[sf - 100];
    if (sf == 0) return 0.0f;
    return float(std::pow(2.0, 0.25 * (sf - 100)));
}

bool apply_pulses(int32_t *q, const pulse_info &pulses, const int16_t *long_band_tops,
                  int long_bands) {
    const int start = pulses.pulse_start_sfb;
    if (start < 0 || start >= long_bands || pulses.number_pulse < 0 || pulses.number_pulse > 3)
        return false;
    int k = start == 0 ? 0 : long_band_tops[start - 1];
    for (int i = 0; i <= pulses.number_pulse; ++i) {
        k += pulses.pulse_offset[i];
        if (k < 0 || k >= 1024) return false;
        q[k] += q[k] > 0 ? pulses.pulse_amp[i] : -pulses.pulse_amp[i];
    }
    return true;
}

void deinterleave_short(const int32_t *source, int32_t *destination, const window_info &info) {
    const int groups = info.num_groups < 8 ? info.num_groups : 8;
    int src = 0;
    int first_window = 0;
    for (int g = 0; g < groups; ++g) {
        const int len = info.group_lengths[g];
        if (len <= 0 || first_window + len > 8) return;
        int start = 0;
        for (int b = 0; b < info.bands_per_window[g]; ++b) {
            const int width = info.short_band_widths[b];
            if (width < 0 || start + width > 128) return;
            for (int w = first_window; w < first_window + len; ++w) {
                std::memcpy(destination + w * 128 + start, source + src,
                            size_t(width) * sizeof(int32_t));
                src += width;
            }
            start += width;
        }
        first_window += len;
    }
}

namespace {

// Checks the section list: every end inside the layout, no reserved codebook. `ordered` tells
// whether the ends never decrease (always so for section data as read).
bool check_sections(const section_list &sections, int count, int layout_bands, bool &ordered) {
    ordered = true;
    int s = 0;
    for (int i = 0; i < count; ++i) {
        const int end = sections.end_band[i];
        if (end > layout_bands || sections.codebook[i] == 12) return false;
        if (end < s) ordered = false;
        s = end;
    }
    return true;
}

// The window layout for decode_section; false when the groups or bands do not fit the frame.
bool make_frame_layout(const window_info &info, frame_layout &fl) {
    fl.tops = info.band_tops[0];
    fl.bands = info.bands_per_window[0];
    fl.long_bands = nullptr;
    fl.band_of = nullptr;
    fl.window_bins = info.is_long ? 1024 : 128;
    fl.first_window[0] = 0;
    const int groups = info.is_long ? 1 : info.num_groups;
    if (groups < 1 || groups > 8) return false;
    fl.groups = groups;
    // Sections are checked against the layout's bands; they must be the bands laid out here.
    if (layout_band_count(info) != groups * fl.bands) return false;
    for (int g = 0; g < groups; ++g) {
        const int len = info.is_long ? 1 : info.group_lengths[g];
        if (len < 1) return false;
        fl.first_window[g + 1] = fl.first_window[g] + len;
    }
    if (fl.first_window[groups] > (info.is_long ? 1 : 8)) return false;
    return fl.bands <= 0 || (fl.tops != nullptr && fl.tops[fl.bands - 1] <= fl.window_bins);
}

// The step-by-step route through quantised values: pulses (long windows), the regrouping of
// short windows, then inverse quantisation and scaling in window order.
int decode_through_quantized(bit_reader &br, const window_info &info, const section_list &sections,
                             int count, const int16_t *scale_factors, const pulse_info &pulses,
                             const int16_t *long_band_tops, int long_bands, float *coefs) {
    alignas(64) int32_t q[Q_SIZE];
    std::memset(q, 0, sizeof q);
    int k = 0;
    int s = 0;
    for (int i = 0; i < count; ++i) {
        const int cb = sections.codebook[i];
        const int end = sections.end_band[i];
        if (is_zero_or_noise_or_intensity(cb)) {
            k = end == 0 ? 0 : info.frame_band_tops[end - 1];
        } else if (end > s && k < info.frame_band_tops[end - 1]) {
            // While k is below the top of the section's last band: one codeword per D values.
            const int d = dimension_of(cb);
            const int n = (info.frame_band_tops[end - 1] - k + d - 1) / d;
            if (!quantized_table[cb](br, q + k, n)) return 0;
            k += n * d;
        }
        s = end;
    }
    if (info.is_long) {
        if (pulses.pulse_data_present && !apply_pulses(q, pulses, long_band_tops, long_bands))
            return 0;
        scale_frame(q, info, scale_factors, coefs);
    } else {
        alignas(64) int32_t by_window[1024];
        std::memset(by_window, 0, sizeof by_window);
        deinterleave_short(q, by_window, info);
        scale_frame(by_window, info, scale_factors, coefs);
    }
    return 1;
}

// Whether the scale factor of every band of a coded section (of the first `bands`) lies within 0
// to 255. Noise energies and intensity positions may lie outside (their gains are never used):
// only then are the sections' bands looked at one by one.
bool coded_gains_in_range(const section_list &sections, int count, const int16_t *scale_factors,
                          int bands) {
    uint16_t any = 0;
    for (int b = 0; b < bands; ++b) any |= uint16_t(scale_factors[b]);
    if (any <= 255u) return true;
    uint32_t seen = 0;
    int b = 0;
    for (int i = 0; i < count; ++i) {
        const int end = sections.end_band[i];
        const uint32_t coded = is_zero_or_noise_or_intensity(sections.codebook[i]) ? 0u : ~0u;
        for (; b < end; ++b) seen |= uint32_t(scale_factors[b]) & coded;
    }
    return seen <= 255u;
}

// The steps of the first `bands` bands of a long window of coefficients `coefs` whose band ends
// lie `end_offset` bytes in, each gain by its scale factor modulo 256; then a step of gain 0.
// Each gain is one load from the gain table (the vectorised form would take twice the
// instructions to move the indices into registers one by one); the ends are added four at a time.
#if defined(__GNUC__) && !defined(__clang__)
__attribute__((optimize("no-tree-vectorize")))
#endif
void fill_band_steps_sse2(band_step *__restrict steps, const uint32_t *__restrict end_offset,
                     const int16_t *__restrict scale_factors, int bands, const float *coefs) {
    const uint32_t base = uint32_t(reinterpret_cast<uintptr_t>(coefs));
    const float *const gain = tables.scale_gain;
    int b = 0;
#if SPECTRAL_SSE2
    const __m128i base4 = _mm_set1_epi32(int32_t(base));
    for (; b + 4 <= bands; b += 4) {
        const __m128i ends = _mm_add_epi32(
            _mm_loadu_si128(reinterpret_cast<const __m128i *>(end_offset + b)), base4);
        const __m128i gains = _mm_castps_si128(
            _mm_setr_ps(gain[uint8_t(scale_factors[b])], gain[uint8_t(scale_factors[b + 1])],
                        gain[uint8_t(scale_factors[b + 2])], gain[uint8_t(scale_factors[b + 3])]));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(steps + b), _mm_unpacklo_epi32(ends, gains));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(steps + b + 2),
                         _mm_unpackhi_epi32(ends, gains));
    }
#endif
    for (; b < bands; ++b) {
        steps[b].end = base + end_offset[b];
        steps[b].gain = gain[uint8_t(scale_factors[b])];
    }
    steps[bands] = band_step{0, 0.0f};
}

#if AACPLUG_WIDE_VECTORS
// Eight bands a step: the scale factors widened in one instruction and their gains gathered in
// one, the steps interleaved and stored in two 32-byte stores.
__attribute__((target("avx2"))) void fill_band_steps_avx2(band_step *__restrict steps,
                                                          const uint32_t *__restrict end_offset,
                                                          const int16_t *__restrict scale_factors,
                                                          int bands, const float *coefs) {
    const uint32_t base = uint32_t(reinterpret_cast<uintptr_t>(coefs));
    const float *const gain = tables.scale_gain;
    const __m256i base8 = _mm256_set1_epi32(int32_t(base));
    const __m256i low8 = _mm256_set1_epi32(255);
    int b = 0;
    for (; b + 8 <= bands; b += 8) {
        const __m256i sf =
            _mm256_and_si256(_mm256_cvtepu16_epi32(_mm_loadu_si128(
                                 reinterpret_cast<const __m128i *>(scale_factors + b))),
                             low8);
        const __m256i gains = _mm256_castps_si256(_mm256_i32gather_ps(gain, sf, 4));
        const __m256i ends = _mm256_add_epi32(
            _mm256_loadu_si256(reinterpret_cast<const __m256i *>(end_offset + b)), base8);
        const __m256i lo = _mm256_unpacklo_epi32(ends, gains); // bands 0, 1, 4, 5
        const __m256i hi = _mm256_unpackhi_epi32(ends, gains); // bands 2, 3, 6, 7
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(steps + b),
                            _mm256_permute2x128_si256(lo, hi, 0x20));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(steps + b + 4),
                            _mm256_permute2x128_si256(lo, hi, 0x31));
    }
    for (; b < bands; ++b) {
        steps[b].end = base + end_offset[b];
        steps[b].gain = gain[uint8_t(scale_factors[b])];
    }
    steps[bands] = band_step{0, 0.0f};
}
#endif

using band_steps_fn = void (*)(band_step *, const uint32_t *, const int16_t *, int, const float *);

band_steps_fn band_steps_form(vector_level level) {
#if AACPLUG_WIDE_VECTORS
    if (built_level(level) >= vector_level::avx2) return fill_band_steps_avx2;
#endif
    (void)level;
    return fill_band_steps_sse2;
}

// The form of the processor's level, taken once for the process.
struct band_step_forms {
    band_steps_fn fill = band_steps_form(cpu_features().chosen);
};
const band_step_forms band_step_form;

} // namespace

int decode_spectral_data(bit_reader &br, const window_info &info, const section_list &sections,
                         const int16_t *scale_factors, const pulse_info &pulses,
                         const int16_t *long_band_tops, int long_bands, float *coefs) {
    const int count = sections.count < 0 ? 0 : (sections.count < 130 ? sections.count : 130);
    bool ordered;
    if (!check_sections(sections, count, layout_band_count(info), ordered)) return 0;

    // Sections decode straight into scaled coefficients in window order, unless pulses must be
    // added to the quantised values first (or the lists are not in the order the reader makes).
    frame_layout fl;
    if (!ordered || (info.is_long && pulses.pulse_data_present) || !make_frame_layout(info, fl))
        return decode_through_quantized(br, info, sections, count, scale_factors, pulses,
                                        long_band_tops, long_bands, coefs);

    // The whole frame is zeroed in one pass first, 4 KiB in one string store (cheaper than
    // clearing band by band what no codeword writes, and cheaper here than a loop of 16-byte
    // stores): zero, noise and intensity bands, the bands past the last section, the bins outside
    // the bands and the zero tuples that codebooks 1, 3, 5, 7 and 9 skip.
    std::memset(coefs, 0, 1024 * sizeof(float));

    // A long window of a row's layout whose coded bands' scale factors all lie within 0 to 255:
    // the end and gain of every band once for the frame.
    band_step steps[64 + 1];
    const int row = info.is_long ? long_row_of(fl) : -1;
    if (row >= 0 && coded_gains_in_range(sections, count, scale_factors, fl.bands)) {
        band_step_form.fill(steps, long_band_index.end_offset[row], scale_factors, fl.bands, coefs);
        fl.long_bands = steps;
        fl.band_of = long_band_index.band_of[row];
    }

    int s = 0;
    for (int i = 0; i < count; ++i) {
        const int cb = sections.codebook[i];
        const int end = sections.end_band[i];
        if (!is_zero_or_noise_or_intensity(cb) &&
            !section_table[cb](br, fl, s, end, scale_factors, coefs))
            return 0;
        s = end;
    }
    return 1;
}

void fill_band_steps_at(vector_level level, band_step *steps, const uint32_t *end_offset,
                        const int16_t *scale_factors, int bands, const float *coefs) {
    band_steps_form(level)(steps, end_offset, scale_factors, bands, coefs);
}

int decode_spectral_data_reference(bit_reader &br, const window_info &info,
                                   const section_list &sections, const int16_t *scale_factors,
                                   const pulse_info &pulses, const int16_t *long_band_tops,
                                   int long_bands, float *coefs) {
    int32_t q[Q_SIZE] = {};
    const int layout_bands = layout_band_count(info);
    const int count = sections.count < 130 ? sections.count : 130;
    int k = 0;
    int s = 0;
    for (int i = 0; i < count; ++i) {
        const int cb = sections.codebook[i];
        const int end = sections.end_band[i];
        if (end > layout_bands) return 0;
        if (is_zero_or_noise_or_intensity(cb)) {
            k = end == 0 ? 0 : info.frame_band_tops[end - 1];
        } else if (cb == 12) {
            return 0;
        } else {
            const int d = cb <= 4 ? 4 : 2;
            for (int b = s; b < end; ++b) {
                while (k < info.frame_band_tops[b]) {
                    unpack_index(q + k, decode_codeword_linear(br, cb), cb);
                    if (!codebook(cb).is_signed) read_sign_bits(br, q + k, d);
                    if (cb == ESCAPE_CODEBOOK &&
                        (!read_escape(br, q[k]) || !read_escape(br, q[k + 1])))
                        return 0;
                    k += d;
                }
            }
        }
        s = end;
    }
    if (info.is_long && pulses.pulse_data_present &&
        !apply_pulses(q, pulses, long_band_tops, long_bands))
        return 0;
    if (!info.is_long) {
        int32_t by_window[1024] = {};
        deinterleave_short(q, by_window, info);
        std::memcpy(q, by_window, sizeof by_window);
    }
    for (int i = 0; i < 1024; ++i) coefs[i] = dequantize(q[i]);
    int n = 0;
    int base = 0;
    for (int w = 0; w < info.num_windows; ++w) {
        int bin = base;
        for (int b = 0; b < info.bands_per_window[w]; ++b) {
            const float g = scale_factor_gain(scale_factors[n++]);
            for (; bin < base + info.band_tops[w][b]; ++bin)
                if (coefs[bin] != 0.0f) coefs[bin] *= g;
        }
        base += info.bins_per_window[w];
    }
    return 1;
}
