#include "syntax/spectral_data.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "syntax/huffman.h"

namespace {

// Exponent of the inverse quantiser, |q|^(4/3), as the decoder has always used it.
constexpr double POW43_EXPONENT = 1.333333333333333;
constexpr int TABLE_SIZE = 128;
// Decoded values run past the last band by at most one quadruple.
constexpr int Q_SIZE = 1024 + 4;

struct spectral_tables {
    float gain_table[TABLE_SIZE];  // 2^(i/4): scale factors 100 to 227
    float pow43_table[TABLE_SIZE]; // i^(4/3)
};

spectral_tables tables;

float pow43_computed(uint32_t a) {
    return float(std::pow(double(a), POW43_EXPONENT));
}

inline float dequantize_with(int32_t q, const float *pow43) {
    const uint32_t a = q < 0 ? 0u - uint32_t(q) : uint32_t(q);
    const float m = a < uint32_t(TABLE_SIZE) ? pow43[a] : pow43_computed(a);
    return q < 0 ? -m : m;
}

bool is_zero_or_noise_or_intensity(int cb) {
    return cb == 0 || cb >= 13;
}

int layout_band_count(const window_info &info) {
    const int groups = info.num_groups < 1 ? 1 : (info.num_groups > 8 ? 8 : info.num_groups);
    const int n = groups * info.bands_per_window[0];
    return n < 200 ? n : 200;
}

// Decodes the codewords of one codebook from position k up to `end`, the top of a section's last
// band (band tops are multiples of the dimension, so runs of bands of one section decode as one).
// Answers the new position, or -1 on an invalid escape. Everything about the codebook is known
// at compile time; one 32-bit peek covers the codeword and its sign bits.
template <int CB> int decode_run(bit_reader &br, int32_t *q, int k, int end) {
    constexpr codebook_shape s = codebook_shapes[CB];
    constexpr int D = s.dimension;
    constexpr int M = codebook_modulus(s);
    constexpr int O = codebook_offset(s);
    const huff_lookup &lk = huff_lookups[CB];
    while (k < end) {
        const uint32_t window = peek_bits(br, 32);
        int length;
        int index = huff_decode_window(lk, window, length);
        int32_t v[4];
        if constexpr (D == 4) {
            v[0] = index / (M * M * M);
            index -= v[0] * (M * M * M);
            v[1] = index / (M * M);
            index -= v[1] * (M * M);
            v[2] = index / M;
            v[3] = index - v[2] * M;
            for (int j = 0; j < 4; ++j) v[j] -= O;
        } else {
            v[0] = index / M - O;
            v[1] = index % M - O;
        }
        if constexpr (!s.is_signed) {
            // One sign bit per nonzero value, in order, right after the codeword (at most 16 + 4
            // bits, inside the peeked window).
            uint32_t signs = window << length;
            for (int j = 0; j < D; ++j) {
                const uint32_t nz = v[j] != 0;
                const int32_t neg = int32_t((signs >> 31) & nz);
                v[j] = (v[j] ^ -neg) + neg;
                signs <<= nz;
                length += int(nz);
            }
        }
        skip_bits(br, uint64_t(length));
        if constexpr (CB == ESCAPE_CODEBOOK) {
            if ((v[0] == 16 || v[0] == -16 || v[1] == 16 || v[1] == -16)) [[unlikely]] {
                if (!read_escape(br, v[0]) || !read_escape(br, v[1])) return -1;
            }
        }
        for (int j = 0; j < D; ++j) q[k + j] = v[j];
        k += D;
    }
    return k;
}

using run_fn = int (*)(bit_reader &, int32_t *, int, int);

constexpr run_fn run_table[12] = {
    nullptr,       decode_run<1>, decode_run<2>, decode_run<3>, decode_run<4>,  decode_run<5>,
    decode_run<6>, decode_run<7>, decode_run<8>, decode_run<9>, decode_run<10>, decode_run<11>,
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
    for (int i = 0; i < TABLE_SIZE; ++i) tables.gain_table[i] = float(std::pow(2.0, 0.25 * i));
    for (int i = 0; i < TABLE_SIZE; ++i)
        tables.pow43_table[i] = float(std::pow(double(i), POW43_EXPONENT));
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

int decode_spectral_data(bit_reader &br, const window_info &info, const section_list &sections,
                         const int16_t *scale_factors, const pulse_info &pulses,
                         const int16_t *long_band_tops, int long_bands, float *coefs) {
    alignas(64) int32_t q[Q_SIZE];
    std::memset(q, 0, sizeof q);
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
        } else if (end > s) {
            k = run_table[cb](br, q, k, info.frame_band_tops[end - 1]);
            if (k < 0) return 0;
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
