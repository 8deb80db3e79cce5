#include <bit>
#include <cstring>

#include "syntax/codebook_ids.h"
#include "syntax/huffman.h"
#include "syntax/side_info.h"

namespace {

// Direct decoding of the scale-factor codewords of up to SF_DIRECT_BITS bits (nearly all of
// them, differences -14 to 14), two at a time where both fit, in 32-bit entries (4 KiB). The
// entry is laid out for the pair loop: the two values it gives are added to the running value
// in both halves of a word at once and leave as one 32-bit store of two slots, and the pair's
// length and band count come out with one shift each.
//   bits 0-3    length of both (the first's alone when no second is taken): the shift count
//               as it stands, so the window waits on nothing but the load
//   bits 6-7    bands taken, 1 or 2 (beyond the six bits a shift counts)
//   bits 8-15   first difference + 64
//   bits 16-19  first codeword's length (the single-codeword reads)
//   bit 23      a longer codeword, which takes the long table (all other fields zero)
//   bits 24-31  both differences + 64 (the first's alone when no second is taken)
// Most differences are 0 or +-1, of one to three bits, so most lookups give two; a second
// difference outside -4 to 3 waits for its own lookup, which keeps the first cache lines few.
constexpr int SF_DIRECT_BITS = 10;

struct sf_direct_table {
    uint32_t entry[1 << SF_DIRECT_BITS];
};

constexpr int SF_BIAS = 64, SF_TAKEN_SHIFT = 6, SF_FIRST_SHIFT = 8, SF_FIRST_LENGTH_SHIFT = 16,
              SF_PAIR_SHIFT = 24;
constexpr uint32_t SF_LONG_FLAG = 0x800000, SF_PAIR_BIAS = uint32_t(SF_BIAS) * 0x10001u;
// The two value fields once the entry is shifted down by SF_FIRST_SHIFT; with the long flag,
// which makes the pair check fail.
constexpr uint32_t SF_VALUES = 0x00ff00ffu,
                   SF_VALUES_LONG = SF_VALUES | SF_LONG_FLAG >> SF_FIRST_SHIFT;
// A pair word holds two values of 0 to 255 exactly when these bits are clear.
constexpr uint32_t SF_PAIR_RANGE = 0xff00ff00u;

sf_direct_table make_sf_direct() {
    sf_direct_table t{};
    const huff_lookup &lk = huff_lookups[SCALE_FACTOR_CODEBOOK];
    const codebook_shape &shape = codebook_shapes[SCALE_FACTOR_CODEBOOK];
    for (uint32_t bits = 0; bits < (1u << SF_DIRECT_BITS); ++bits) {
        const uint64_t window = uint64_t(bits) << (64 - SF_DIRECT_BITS);
        int length;
        const int index = huff_decode_bits(lk, shape, window, length);
        if (length > SF_DIRECT_BITS) {
            t.entry[bits] = SF_LONG_FLAG;
            continue;
        }
        const int first = index - 60;
        int both = length, pair = first, taken = 1;
        // The second codeword is known when it ends within the pattern (zeros follow it here).
        int second_length;
        const int second = huff_decode_bits(lk, shape, window << length, second_length) - 60;
        if (length + second_length <= SF_DIRECT_BITS && second >= -4 && second < 4) {
            both = length + second_length;
            pair = first + second;
            taken = 2;
        }
        t.entry[bits] = uint32_t(both) | uint32_t(taken) << SF_TAKEN_SHIFT |
                        uint32_t(first + SF_BIAS) << SF_FIRST_SHIFT |
                        uint32_t(length) << SF_FIRST_LENGTH_SHIFT |
                        uint32_t(pair + SF_BIAS) << SF_PAIR_SHIFT;
    }
    return t;
}

const sf_direct_table sf_direct = make_sf_direct();

// The longer codewords (11 to 19 bits) all begin with seven ones; the 12 bits after those
// pick the entry of one (its length in bits 0-4, its index from bit 5), so no codeword takes a
// search.
constexpr int SF_LONG_PREFIX = 7, SF_LONG_BITS = HUFF_MAX_LENGTH - SF_LONG_PREFIX;

struct sf_long_table {
    uint16_t entry[1 << SF_LONG_BITS];
};

sf_long_table make_sf_long() {
    sf_long_table t{};
    for (uint32_t bits = 0; bits < (1u << SF_LONG_BITS); ++bits) {
        const uint64_t window =
            ~uint64_t(0) << (64 - SF_LONG_PREFIX) | uint64_t(bits) << (64 - HUFF_MAX_LENGTH);
        int length;
        const int index = huff_decode_bits(huff_lookups[SCALE_FACTOR_CODEBOOK],
                                           codebook_shapes[SCALE_FACTOR_CODEBOOK], window, length);
        t.entry[bits] = uint16_t(length | index << 5);
    }
    return t;
}

const sf_long_table sf_long = make_sf_long();

// Reads scale-factor codewords from a marker window of the stream that is refilled only when
// fewer bits than the longest codeword remain, so each codeword costs one table lookup and a
// shift, and no count of bits left. The reader's position is brought up to date at the end.
struct sf_reader {
    bit_reader &br;
    marker_window w;

    explicit sf_reader(bit_reader &b) : br(b), w(b) {}
    ~sf_reader() { br.pos = w.pos(); }

    // At least HUFF_MAX_LENGTH valid bits.
    void need() {
        if (!w.holds(HUFF_MAX_LENGTH)) [[unlikely]]
            w.fill(w.pos());
    }
    // One codeword, HUFF_MAX_LENGTH bits available.
    int next_delta() {
        const uint32_t e = sf_direct.entry[w.bits >> (64 - SF_DIRECT_BITS)];
        if (e & SF_LONG_FLAG) [[unlikely]] {
            const uint32_t l = sf_long.entry[(w.bits << SF_LONG_PREFIX) >> (64 - SF_LONG_BITS)];
            w.bits <<= l & 31;
            return int(l >> 5) - 60;
        }
        w.bits <<= (e >> SF_FIRST_LENGTH_SHIFT) & 15;
        return int((e >> SF_FIRST_SHIFT) & 255) - SF_BIAS;
    }
    int delta() {
        need();
        return next_delta();
    }
    // Values of `n` bands (n >= 1) from s on, each the last plus its codeword's difference, into
    // out[0..n); scale factors (Checked) must lie in 0 to 255, false when one does not; noise
    // energies and intensity positions are not limited (they stay well within 16 bits). Two
    // codewords per lookup where both fit while two bands are left, without a branch on whether
    // the second came (an entry without one repeats the first value as the second and counts one
    // band); the last band alone. A pair is formed in a word holding the running value in both
    // halves; a pair leaving 0 to 255, and a longer codeword, go the single-codeword way, which
    // stops right after the codeword whose value leaves the range.
    template <bool Checked> bool run(int &s, int16_t *out, int n) {
        int16_t *const last = out + n - 1;
        uint32_t both = uint32_t(s) * 0x10001u;
        while (out < last) {
            need();
            const uint32_t e = sf_direct.entry[w.bits >> (64 - SF_DIRECT_BITS)];
            uint32_t pair;
            if (Checked) {
                pair = both + ((e >> SF_FIRST_SHIFT) & SF_VALUES_LONG) - SF_PAIR_BIAS;
                if (pair & SF_PAIR_RANGE) [[unlikely]] {
                    const int v = int16_t(both) + next_delta();
                    if (uint32_t(v) > 255) return false;
                    *out++ = int16_t(v);
                    both = uint32_t(v) * 0x10001u;
                    continue;
                }
            } else {
                if (e & SF_LONG_FLAG) [[unlikely]] {
                    const int v = int16_t(both) + next_delta();
                    *out++ = int16_t(v);
                    both = uint32_t(v) * 0x10001u;
                    continue;
                }
                pair = both + ((e >> SF_FIRST_SHIFT) & SF_VALUES) - SF_PAIR_BIAS;
                // A negative first value borrowed from the second half: give it back.
                pair += (pair & 0x8000u) << 1;
            }
            // Without a second codeword the second value is the first: the next band's slot (in
            // the run, since two bands are left) takes it until its own value comes.
            if constexpr (std::endian::native == std::endian::little) {
                std::memcpy(out, &pair, 4);
            } else {
                out[0] = int16_t(pair);
                out[1] = int16_t(pair >> 16);
            }
            w.bits <<= e & 63;
            out += (e >> SF_TAKEN_SHIFT) & 3;
            both = uint32_t(int32_t(pair) >> 16) * 0x10001u;
        }
        if (out == last) {
            const int v = int16_t(both) + delta();
            if (Checked && uint32_t(v) > 255) return false;
            *out = int16_t(v);
            both = uint32_t(v) * 0x10001u;
        }
        s = int16_t(both);
        return true;
    }
    int bits(int n) {
        need();
        return int(w.read(n));
    }
};

} // namespace

namespace {

// What a band of a codebook carries: nothing, a scale factor, a noise energy, an intensity
// position, or (the reserved codebook) an invalid stream. Indexed by the whole byte, so that a
// lookup needs no bound.
enum sf_kind : uint8_t { SF_ZERO, SF_SPECTRAL, SF_NOISE, SF_INTENSITY, SF_RESERVED };

struct sf_kind_table {
    uint8_t kind[256];
};

constexpr sf_kind_table make_sf_kinds() {
    sf_kind_table t{};
    for (int cb = 0; cb < 256; ++cb) t.kind[cb] = SF_SPECTRAL;
    t.kind[ZERO_HCB] = SF_ZERO;
    t.kind[RESERVED_HCB] = SF_RESERVED;
    t.kind[NOISE_HCB] = SF_NOISE;
    t.kind[INTENSITY_HCB] = t.kind[INTENSITY_HCB2] = SF_INTENSITY;
    return t;
}

constexpr sf_kind_table sf_kinds = make_sf_kinds();

// All 128 values to zero in 16-byte stores: GCC would make the loop a memset and that a string
// store, which costs more than the stores.
#if defined(__GNUC__) && !defined(__clang__)
__attribute__((optimize("no-tree-loop-distribute-patterns")))
#endif
void clear_scale_factors(int16_t *out) {
    typedef int16_t lane8 __attribute__((vector_size(16), aligned(2)));
    for (int i = 0; i < 128; i += 8) *reinterpret_cast<lane8 *>(out + i) = lane8{};
}

// One row of `bands` values (12 to 15 in a short layout, 8 or more) as two overlapping 16-byte
// copies, else a plain copy.
inline void copy_row(int16_t *to, const int16_t *from, int bands) {
    if (bands >= 8 && bands <= 16) {
        std::memcpy(to, from, 16);
        std::memcpy(to + bands - 8, from + bands - 8, 16);
    } else {
        std::memcpy(to, from, size_t(bands) * sizeof(int16_t));
    }
}

} // namespace

int read_scale_factors(bit_reader &br, const window_info &info, const section_list &sections,
                       int global_gain, int16_t *scale_factors) {
    clear_scale_factors(scale_factors);
    const int bands = info.bands_per_window[0];
    const int groups = info.num_groups < 8 ? info.num_groups : 8;
    if (bands <= 0 || groups <= 0) return 1;
    const int total = groups * bands < 128 ? groups * bands : 128;

    // The bands of all groups are read into one row after the other (band n at n), so a run of
    // sections of one kind (spectral sections of different codebooks alike) is one piece, with
    // one choice of kind, whatever groups it spans; the rows move to their windows at the end.
    sf_reader in(br);
    int s = global_gain;
    int p = global_gain - 90;
    int is_pos = 0;
    bool first_noise = true;
    int b = 0;
    const int count = sections.count;
    for (int i = 0; i < count && b < total;) {
        const int kind = sf_kinds.kind[sections.codebook[i]];
        // A section ending before the bands read so far covers none of them.
        int end = sections.end_band[i];
        for (++i; i < count && sf_kinds.kind[sections.codebook[i]] == kind; ++i)
            end = sections.end_band[i] > end ? sections.end_band[i] : end;
        if (end > total) end = total;
        if (end <= b) continue;
        int16_t *out = scale_factors + b;
        const int n = end - b;
        b = end;
        if (kind == SF_SPECTRAL) [[likely]] {
            if (!in.run<true>(s, out, n)) return 0;
        } else if (kind == SF_NOISE || kind == SF_INTENSITY) {
            // One unchecked run for both kinds (one copy of the codeword loop, fewer values
            // kept across it), each kind with its own running value. The first noise energy
            // of the frame is a 9-bit offset, the others differences.
            int &value = kind == SF_NOISE ? p : is_pos;
            int skip = 0;
            if (kind == SF_NOISE && first_noise) {
                p += in.bits(9) - 256;
                first_noise = false;
                out[0] = int16_t(p);
                skip = 1;
            }
            if (n > skip) in.run<false>(value, out + skip, n - skip);
        } else if (kind == SF_RESERVED) {
            return 0;
        }
    }
    // Each group's row to its first window, the last group first (a row only moves up, past
    // the rows not yet moved), and a copy into every other window of the group: every window
    // is written, so nothing of the rows as read stays behind.
    if (groups > 1 || info.group_lengths[0] > 1) {
        int row = 0;
        int first[8];
        for (int g = 0; g < groups; ++g) {
            first[g] = row;
            row += info.group_lengths[g];
        }
        for (int g = groups - 1; g >= 0; --g) {
            int16_t *to = scale_factors + first[g] * bands;
            if (first[g] != g) copy_row(to, scale_factors + g * bands, bands);
            for (int w = 1; w < info.group_lengths[g]; ++w) copy_row(to + w * bands, to, bands);
        }
    }
    return 1;
}

int read_scale_factors_reference(bit_reader &br, const window_info &info,
                                 const section_list &sections, int global_gain,
                                 int16_t *scale_factors) {
    uint8_t band_cb[128];
    int b = 0;
    for (int i = 0; i < sections.count; ++i) {
        int end = sections.end_band[i] < 128 ? sections.end_band[i] : 128;
        for (; b < end; ++b) band_cb[b] = sections.codebook[i];
    }
    for (; b < 128; ++b) band_cb[b] = 0;
    std::memset(scale_factors, 0, 128 * sizeof(int16_t));

    int s = global_gain;
    int p = global_gain - 90;
    int is_pos = 0;
    bool first_noise = true;
    const int bands = info.bands_per_window[0];
    int row = 0; // first window of the current group
    int band_number = 0;
    for (int g = 0; g < info.num_groups; ++g) {
        int16_t *out = scale_factors + row * bands;
        for (int sfb = 0; sfb < bands; ++sfb, ++band_number) {
            switch (band_cb[band_number]) {
            case ZERO_HCB:
                break;
            case RESERVED_HCB:
                return 0;
            case NOISE_HCB:
                if (first_noise) {
                    p += int(read_bits(br, 9)) - 256;
                    first_noise = false;
                } else {
                    p += decode_scale_factor_delta(br);
                }
                out[sfb] = int16_t(p);
                break;
            case INTENSITY_HCB:
            case INTENSITY_HCB2:
                is_pos += decode_scale_factor_delta(br);
                out[sfb] = int16_t(is_pos);
                break;
            default:
                s += decode_scale_factor_delta(br);
                if (s < 0 || s > 255) return 0;
                out[sfb] = int16_t(s);
                break;
            }
        }
        for (int w = 1; w < info.group_lengths[g]; ++w)
            std::memcpy(out + w * bands, out, size_t(bands) * sizeof(int16_t));
        row += info.group_lengths[g];
    }
    return 1;
}
