#include "syntax/spectral_data.h"

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>

#include "syntax/band_steps.h"
#include "syntax/codeword_kernels.h"
#include "syntax/huffman.h"
#include "syntax/section_layout.h"
#include "syntax/short_window_pieces.h"
#include "syntax/spectral_tables.h"

namespace {

// Decoded values run past the last band by at most one quadruple.
constexpr int Q_SIZE = 1024 + 4;

bool is_zero_or_noise_or_intensity(int cb) {
    return cb == 0 || cb >= 13;
}

int layout_band_count(const window_info &info) {
    const int groups = info.num_groups < 1 ? 1 : (info.num_groups > 8 ? 8 : info.num_groups);
    const int n = groups * info.bands_per_window[0];
    return n < 200 ? n : 200;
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
                     spectral_table.pow43_table);
        n += bands;
        base += bins;
    }
    for (; base < 1024; ++base) coefs[base] = dequantize_with(q[base], spectral_table.pow43_table);
}

} // namespace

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
    return dequantize_with(q, spectral_table.pow43_table);
}

float scale_factor_gain(int sf) {
    if (sf >= 0 && sf < 256) return spectral_table.scale_gain[sf];
    if (sf >= 100 && sf < 100 + TABLE_SIZE) return spectral_table.gain_table[sf - 100];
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
