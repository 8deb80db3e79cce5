#include <cstring>

#include "syntax/codebook_ids.h"
#include "syntax/huffman.h"
#include "syntax/side_info.h"

namespace {

// Direct decoding of the scale-factor codewords of up to SF_DIRECT_BITS bits (nearly all of
// them, differences -14 to 14), two at a time where both fit, in 16-bit entries: 2 KiB, since
// the table is read once or twice per band while the spectral tables push it out of the first
// cache between channels. An entry per pattern of the next bits holds the first codeword's
// length (bits 0-3; 0 for a longer codeword, which takes the long table), the length of both
// (bits 4-7; the first's alone when no second is taken), the first difference + 14 (bits 8-12)
// and the second + 4 (bits 13-15; 4 when none). Most differences are 0 or +-1, of one to three
// bits, so most lookups give two; a second difference outside -4 to 3 waits for its own lookup.
constexpr int SF_DIRECT_BITS = 10;

struct sf_direct_table {
    uint16_t entry[1 << SF_DIRECT_BITS];
};

constexpr int SF_BOTH_SHIFT = 4, SF_FIRST_SHIFT = 8, SF_FIRST_BIAS = 14, SF_SECOND_SHIFT = 13,
              SF_SECOND_BIAS = 4;

sf_direct_table make_sf_direct() {
    sf_direct_table t{};
    const huff_lookup &lk = huff_lookups[SCALE_FACTOR_CODEBOOK];
    const codebook_shape &shape = codebook_shapes[SCALE_FACTOR_CODEBOOK];
    for (uint32_t bits = 0; bits < (1u << SF_DIRECT_BITS); ++bits) {
        const uint64_t window = uint64_t(bits) << (64 - SF_DIRECT_BITS);
        int length;
        const int index = huff_decode_bits(lk, shape, window, length);
        if (length > SF_DIRECT_BITS) continue;
        int both = length;
        int second_delta = 0;
        // The second codeword is known when it ends within the pattern (zeros follow it here).
        int second_length;
        const int second = huff_decode_bits(lk, shape, window << length, second_length);
        if (length + second_length <= SF_DIRECT_BITS && second - 60 >= -SF_SECOND_BIAS &&
            second - 60 < 8 - SF_SECOND_BIAS) {
            both = length + second_length;
            second_delta = second - 60;
        }
        t.entry[bits] = uint16_t(length | both << SF_BOTH_SHIFT |
                                 (index - 60 + SF_FIRST_BIAS) << SF_FIRST_SHIFT |
                                 (second_delta + SF_SECOND_BIAS) << SF_SECOND_SHIFT);
    }
    return t;
}

const sf_direct_table sf_direct = make_sf_direct();

// The longer codewords (11 to 19 bits) all begin with seven ones; the 12 bits after those
// pick the entry of one (same layout), so no codeword takes a search.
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

// Reads scale-factor codewords from a 64-bit window of the stream that is refilled only when
// fewer bits than the longest codeword remain, so each codeword costs one table lookup and a
// shift. The reader's position is brought up to date at the end.
struct sf_reader {
    bit_reader &br;
    uint64_t pos;
    uint64_t window = 0;
    int avail = 0;

    explicit sf_reader(bit_reader &b) : br(b), pos(b.pos) {}
    ~sf_reader() { br.pos = pos; }

    void refill() {
        const size_t byte = size_t(pos >> 3);
        window = load_be64(br, byte) << (pos & 7);
        avail = 64 - int(pos & 7);
    }
    int delta() {
        if (avail < HUFF_MAX_LENGTH) refill();
        const uint32_t e = sf_direct.entry[window >> (64 - SF_DIRECT_BITS)];
        int length = int(e & 15);
        int d = int((e >> SF_FIRST_SHIFT) & 31) - SF_FIRST_BIAS;
        if (length == 0) [[unlikely]] {
            const uint32_t l = sf_long.entry[(window << SF_LONG_PREFIX) >> (64 - SF_LONG_BITS)];
            length = int(l & 31);
            d = int(l >> 5) - 60;
        }
        consume(length);
        return d;
    }
    // Values of `n` bands (n >= 1) from s on, each the last plus its codeword's difference, into
    // out[0..n); scale factors (Checked) must lie in 0 to 255, false when one does not; noise
    // energies and intensity positions are not limited. Two codewords per lookup where both fit
    // while two bands are left, without a branch on whether the second came (an entry without
    // one gives it the difference 0 and the first's length as the pair's); the last band alone.
    template <bool Checked> bool run(int &s, int16_t *out, int n) {
        int k = 0;
        while (k + 1 < n) {
            if (avail < HUFF_MAX_LENGTH) refill();
            const uint32_t e = sf_direct.entry[window >> (64 - SF_DIRECT_BITS)];
            const int first_length = int(e & 15);
            if (first_length == 0) [[unlikely]] {
                s += delta();
                if (Checked && uint32_t(s) > 255) return false;
                out[k++] = int16_t(s);
                continue;
            }
            const int both_length = int((e >> SF_BOTH_SHIFT) & 15);
            const int take = int(both_length != first_length);
            const int first = s + int((e >> SF_FIRST_SHIFT) & 31) - SF_FIRST_BIAS;
            const int second = first + int(e >> SF_SECOND_SHIFT) - SF_SECOND_BIAS;
            if (Checked && (uint32_t(first) | uint32_t(second)) > 255) [[unlikely]] {
                // Stopped right after the codeword whose value leaves the range.
                consume(uint32_t(first) > 255 ? first_length : both_length);
                return false;
            }
            // Without a second codeword the second value is the first: the next band's slot (in
            // the run, since two bands are left) takes it until its own value comes.
            out[k] = int16_t(first);
            out[k + 1] = int16_t(second);
            s = second;
            consume(both_length);
            k += 1 + take;
        }
        if (k < n) {
            s += delta();
            if (Checked && uint32_t(s) > 255) return false;
            out[k] = int16_t(s);
        }
        return true;
    }
    int bits(int n) {
        if (avail < n) refill();
        const int v = int(window >> (64 - n));
        consume(n);
        return v;
    }
    void consume(int n) {
        window <<= n;
        avail -= n;
        pos += uint64_t(n);
    }
};

} // namespace

namespace {

// What a band of a codebook carries: nothing, a scale factor, a noise energy, an intensity
// position, or (the reserved codebook) an invalid stream.
enum sf_kind : uint8_t { SF_ZERO, SF_SPECTRAL, SF_NOISE, SF_INTENSITY, SF_RESERVED };

inline sf_kind kind_of(int cb) {
    static constexpr uint8_t kinds[16] = {SF_ZERO,     SF_SPECTRAL, SF_SPECTRAL,  SF_SPECTRAL,
                                          SF_SPECTRAL, SF_SPECTRAL, SF_SPECTRAL,  SF_SPECTRAL,
                                          SF_SPECTRAL, SF_SPECTRAL, SF_SPECTRAL,  SF_SPECTRAL,
                                          SF_RESERVED, SF_NOISE,    SF_INTENSITY, SF_INTENSITY};
    return cb < 16 ? sf_kind(kinds[cb]) : SF_SPECTRAL;
}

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
    // Band n (counted over all groups) of group g has its value at n + shift[g]: each group's
    // row begins at the group's first window.
    int shift[8];
    int row = 0;
    for (int g = 0; g < groups; ++g) {
        shift[g] = (row - g) * bands;
        row += info.group_lengths[g];
    }
    const int total = groups * bands < 128 ? groups * bands : 128;

    // Runs of sections of one kind (spectral sections of different codebooks alike) in pieces
    // that stay within one group: one choice of kind per piece rather than per section or band.
    sf_reader in(br);
    int s = global_gain;
    int p = global_gain - 90;
    int is_pos = 0;
    bool first_noise = true;
    int b = 0;
    int g = 0;
    int group_end = bands;
    const int count = sections.count;
    for (int i = 0; i < count && b < total;) {
        const sf_kind kind = kind_of(sections.codebook[i]);
        // A section ending before the bands read so far covers none of them.
        int end = sections.end_band[i];
        for (++i; i < count && kind_of(sections.codebook[i]) == kind; ++i)
            end = sections.end_band[i] > end ? sections.end_band[i] : end;
        if (end > total) end = total;
        if (kind == SF_ZERO) {
            // No values to read: skip to the run's group.
            if (end > b) b = end;
            while (b >= group_end && g < 7) {
                ++g;
                group_end += bands;
            }
            continue;
        }
        while (b < end) {
            const int piece = (end < group_end ? end : group_end) - b;
            int16_t *out = scale_factors + b + shift[g];
            switch (kind) {
            case SF_RESERVED:
                return 0;
            case SF_NOISE:
            case SF_INTENSITY: {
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
                if (piece > skip) in.run<false>(value, out + skip, piece - skip);
                break;
            }
            default:
                if (!in.run<true>(s, out, piece)) return 0;
                break;
            }
            b += piece;
            if (b == group_end) {
                ++g;
                group_end += bands;
            }
        }
    }
    // Every window of a group carries a copy of the group's row.
    if (groups > 1 || info.group_lengths[0] > 1) {
        row = 0;
        for (g = 0; g < groups; ++g) {
            const int16_t *first = scale_factors + row * bands;
            for (int w = 1; w < info.group_lengths[g]; ++w)
                copy_row(scale_factors + (row + w) * bands, first, bands);
            row += info.group_lengths[g];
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
