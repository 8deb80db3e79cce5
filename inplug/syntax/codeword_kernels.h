// The codeword kernels of spectral decoding: a codebook's codewords with their signs and escapes,
// from a window of stream bits into dequantised values times a gain, placed band by band or by
// a cursor. Templates on the codebook, inlined into the section decoders of spectral_data.cpp.
// They sit in an unnamed namespace: each file that includes them (spectral_data.cpp, and
// spectral_tables.cpp for `book`) has its own copy with internal linkage, as when kernels and
// section decoders shared one file, so the compiler inlines and specialises them alike (with
// external linkage the codebook 4 sections took 2.4% more instructions).
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "common/cpu_features.h"

#if AACPLUG_SSE2
#include <emmintrin.h>
#endif

#include "bit_reader.h"
#include "syntax/huffman.h"
#include "syntax/spectral_data.h"
#include "syntax/spectral_tables.h"

namespace {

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

// out[0..D) = the values of direct entry e times gain.
template <int D> inline void emit_direct(float *out, uint32_t e, float gain) {
    if constexpr (D == 4) {
        const char *pairs = reinterpret_cast<const char *>(direct_table.quad_pairs);
        // Byte offsets of the two pairs (16 bytes apart).
        const float *p0 = reinterpret_cast<const float *>(pairs + ((e >> 2) & (31u << 4)));
        const float *p1 = reinterpret_cast<const float *>(pairs + ((e >> 7) & (31u << 4)));
#if AACPLUG_SSE2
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
        const char *values = reinterpret_cast<const char *>(direct_table.pair_values);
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
        for (int j = 0; j < B::D; ++j)
            out[j] = dequantize_with(v[j], spectral_table.pow43_table) * gain;
    } else {
        for (int j = 0; j < B::D; ++j)
            out[j] = spectral_table.signed_pow43[SIGNED_POW43_CENTRE + v[j]] * gain;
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

// The codebook 11 pair of escape entry `e`, whose codeword and sign bits the window's position has
// just passed, with the escape_sequence of each escape value (first value first) read from there,
// into out[0..1] times gain. False for an escape prefix over 8 ones.
[[gnu::always_inline]] inline bool emit_escaped_pair(const bit_reader &br, codeword_window &w,
                                                     uint32_t e, float *out, float gain) {
    const uint32_t indices =
        direct_table.escape_pairs[(e >> DIRECT_FIELD_SHIFT) & (ESCAPE_PAIRS - 1)];
    // The two escape_sequences take at most 42 bits.
    w.fill(br, w.pos());
    for (int j = 0; j < 2; ++j) {
        const uint32_t i = (indices >> (ESCAPE_INDEX_BITS * j)) & 63u;
        float m = direct_table.pair_values[i];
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
            m = std::bit_cast<float>(
                std::bit_cast<uint32_t>(spectral_table.pow43_table[magnitude]) | sign);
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
    const uint16_t *entries = direct_table.entries + direct_table_offset(CB);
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
    const uint16_t *entries = direct_table.entries + direct_table_offset(CB);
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
inline void scale_band(float *c, int n, float gain) {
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
    const uint16_t *entries = direct_table.entries + direct_table_offset(CB);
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

} // namespace
