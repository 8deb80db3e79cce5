#include "noise_substitution.h"

#include <cmath>

#include "group_walk.h"
#include "syntax/codebook_ids.h"

#if AACPLUG_SSE2
#include <emmintrin.h>
#endif

#if AACPLUG_WIDE_VECTORS
#include <immintrin.h>
#endif

void fill_noise_band(float *lines, int count, uint32_t &state) {
    // The raw values are scaled near unit energy first so the sum of squares stays well inside
    // single precision; the exact normalisation follows.
    const float p = float(1.0 / std::sqrt(double(count) * 1.5625e18));
    float energy = 0.0f;
    for (int i = 0; i < count; ++i) {
        noise_lcg_step(state);
        const float v = float(double(int32_t(state)) * double(p));
        lines[i] = v;
        energy = float(double(energy) + double(v) * double(v));
    }
    const float g = float(1.0 / std::sqrt(double(energy)));
    for (int i = 0; i < count; ++i) lines[i] *= g;
}

namespace {

// 2^(e/4) for the noise energies streams use, each the same float the plain expression gives.
constexpr int NOISE_GAIN_LOW = -512, NOISE_GAIN_COUNT = 1024;

float noise_gain_computed(int e) {
    return float(std::pow(2.0, 0.25 * e));
}

struct noise_gain_table {
    float gain[NOISE_GAIN_COUNT];
    noise_gain_table() : gain{} {
        for (int i = 0; i < NOISE_GAIN_COUNT; ++i)
            gain[i] = noise_gain_computed(NOISE_GAIN_LOW + i);
    }
};

const noise_gain_table noise_gains;

float noise_gain(int e) {
    const unsigned i = unsigned(e - NOISE_GAIN_LOW);
    return i < unsigned(NOISE_GAIN_COUNT) ? noise_gains.gain[i] : noise_gain_computed(e);
}

// The scale of fill_noise_band's raw values for every band width a frame can have (a band is
// at most the 1024 lines of the frame), each the same float the plain expression gives: a square
// root and a division per band are the largest cost of a narrow band.
constexpr int NOISE_SCALE_COUNT = 1025;

float noise_scale_computed(int count) {
    return float(1.0 / std::sqrt(double(count) * 1.5625e18));
}

struct noise_scale_table {
    float scale[NOISE_SCALE_COUNT];
    noise_scale_table() : scale{} {
        for (int i = 0; i < NOISE_SCALE_COUNT; ++i) scale[i] = noise_scale_computed(i);
    }
};

const noise_scale_table noise_scales;

float noise_scale(int count) {
    return unsigned(count) < unsigned(NOISE_SCALE_COUNT) ? noise_scales.scale[count]
                                                         : noise_scale_computed(count);
}

// k steps of the generator at once: x' = A_k x + C_k.
constexpr uint32_t LCG_A = 1664525u, LCG_C = 1013904223u;
constexpr uint32_t LCG_A2 = LCG_A * LCG_A, LCG_C2 = LCG_A * LCG_C + LCG_C;
constexpr uint32_t LCG_A3 = LCG_A * LCG_A2, LCG_C3 = LCG_A * LCG_C2 + LCG_C;
constexpr uint32_t LCG_A4 = LCG_A2 * LCG_A2, LCG_C4 = LCG_A2 * LCG_C2 + LCG_C2;

inline float raw_value(uint32_t x, float p) {
    return float(double(int32_t(x)) * double(p));
}

// The values of fill_noise_band before their normalisation; advances state by count steps. Four
// interleaved runs of the generator, four steps at a time each, quarter its chain of
// multiplies; with SSE2 the four runs side by side.
template <bool SSE2> void raw_noise(float *lines, int count, uint32_t &state) {
    const float p = noise_scale(count);
    // After steps i + 1, i + 2, i + 3 and i + 4.
    uint32_t run[4] = {state * LCG_A + LCG_C, state * LCG_A2 + LCG_C2, state * LCG_A3 + LCG_C3,
                       state * LCG_A4 + LCG_C4};
    uint32_t last = state;
    int i = 0;
#if AACPLUG_SSE2
    // The four runs side by side: the 32-bit products from two unsigned 64-bit multiplies of
    // the even and the odd lanes, each value widened to double, scaled and rounded to float as
    // raw_value does.
    if constexpr (SSE2) {
        if (count >= 4) {
            __m128i r = _mm_loadu_si128(reinterpret_cast<const __m128i *>(run));
            const __m128i a = _mm_set1_epi32(int(LCG_A4)), c = _mm_set1_epi32(int(LCG_C4));
            const __m128d pd = _mm_set1_pd(double(p));
            __m128i previous = r;
            for (; i + 4 <= count; i += 4) {
                const __m128d low = _mm_mul_pd(_mm_cvtepi32_pd(r), pd);
                const __m128d high = _mm_mul_pd(_mm_cvtepi32_pd(_mm_shuffle_epi32(r, 0xEE)), pd);
                _mm_storeu_ps(lines + i, _mm_movelh_ps(_mm_cvtpd_ps(low), _mm_cvtpd_ps(high)));
                previous = r;
                const __m128i even = _mm_mul_epu32(r, a);
                const __m128i odd = _mm_mul_epu32(_mm_srli_epi64(r, 32), a);
                r = _mm_add_epi32(
                    _mm_unpacklo_epi32(_mm_shuffle_epi32(even, 0x08), _mm_shuffle_epi32(odd, 0x08)),
                    c);
            }
            _mm_storeu_si128(reinterpret_cast<__m128i *>(run), r);
            last = uint32_t(_mm_cvtsi128_si32(_mm_shuffle_epi32(previous, 0xFF)));
        }
    }
#endif
    for (; i + 4 <= count; i += 4) {
        for (int j = 0; j < 4; ++j) lines[i + j] = raw_value(run[j], p);
        last = run[3];
        for (int j = 0; j < 4; ++j) run[j] = run[j] * LCG_A4 + LCG_C4;
    }
    for (int j = 0; i < count; ++i, ++j) {
        lines[i] = raw_value(run[j], p);
        last = run[j];
    }
    state = last;
}

// Each line times g, then times gain.
void scale_lines(float *lines, int count, float g, float gain) {
    for (int i = 0; i < count; ++i) lines[i] = lines[i] * g * gain;
}

struct noise_band {
    float *lines;
    int count;
    int energy;
};

// The noise bands (13 and 113) among the 128 entries of sfb_codebook (sixteen at a time with
// SSE2).
template <bool SSE2> band_bits noise_bands(const uint8_t *sfb_codebook) {
    return bands_with_codebooks<SSE2>(sfb_codebook, NOISE_HCB, NOISE_HCB_PAIRED);
}

// visit(lines, count, energy, entry, codebook) for every noise band of the frame in order, entry
// being its place in the per-group arrays (sfb_codebook, pair seeds).
// MARKED: only the bands a bit mask of the frame's noise bands marks are visited (noise and other
// bands alternate with no pattern, and most frames have none), instead of a test per band.
template <bool MARKED, bool SSE2, class Visit>
void for_each_noise_entry(const window_info &info, const uint8_t *window_groups,
                          const uint8_t *sfb_codebook, const int16_t *scale_factors, float *coefs,
                          Visit &&visit) {
    band_bits marked{};
    if constexpr (MARKED) {
        marked = noise_bands<SSE2>(sfb_codebook);
        if (!any_band(marked)) return;
    }
    walk_groups(info, window_groups, [&](int first, int end, int bands, int base) {
        for (int v = first; v < end; ++v) {
            const int16_t *tops = info.band_tops[v];
            float *window = coefs + window_first_line(info, v);
            const int16_t *energies = scale_factors + window_first_row_entry(info, v);
            const auto band = [&](int b) {
                visit(window + band_start(tops, b), tops[b] - band_start(tops, b), energies[b],
                      base + b, sfb_codebook[base + b]);
            };
            if constexpr (MARKED) {
                for_each_marked_band(marked, base, base + bands, [&](int e) { band(e - base); });
            } else {
                for (int b = 0; b < bands; ++b) {
                    const uint8_t cb = sfb_codebook[base + b];
                    if (cb == NOISE_HCB || cb == NOISE_HCB_PAIRED) band(b);
                }
            }
        }
    });
}

// visit(lines, count, state, energy) for every noise band of the frame in order, with the
// generator state its noise comes from: the process state for a band of its own (saved for a
// correlated band of the pair's second channel), the saved one for a correlated band (113).
template <bool MARKED, bool SSE2, class Visit>
void for_each_noise_band(noise_generator &gen, uint32_t *pair_seeds, const window_info &info,
                         const uint8_t *window_groups, const uint8_t *sfb_codebook,
                         const int16_t *scale_factors, float *coefs, Visit &&visit) {
    for_each_noise_entry<MARKED, SSE2>(
        info, window_groups, sfb_codebook, scale_factors, coefs,
        [&](float *lines, int count, int energy, int entry, uint8_t cb) {
            if (cb == NOISE_HCB) pair_seeds[entry] = gen.state;
            visit(lines, count, cb == NOISE_HCB ? gen.state : pair_seeds[entry], energy);
        });
}

// Sums of squares of up to ENERGY_BANDS bands side by side: each band's running sum, rounded to
// float at every step as fill_noise_band does, is a chain of its own, and eight chains keep the
// processor busy where one would wait on each addition and its two conversions. Up to the
// shortest band every chain takes a line without a test (missing bands read a line of zeros);
// past it, lines beyond a band's end add zero, which leaves a sum as it is.
constexpr int ENERGY_BANDS = 8;
constexpr int FRAME_LINES = 1024;
const float zero_lines[FRAME_LINES] = {};

template <bool SSE2> void band_energies(const noise_band *bands, int n, float *energy) {
    const float *lines[ENERGY_BANDS];
    int count[ENERGY_BANDS];
    int longest = 0, shortest = FRAME_LINES;
    for (int k = 0; k < ENERGY_BANDS; ++k) {
        lines[k] = k < n ? bands[k].lines : zero_lines;
        count[k] = k < n ? bands[k].count : FRAME_LINES;
        if (k < n) longest = count[k] > longest ? count[k] : longest;
        shortest = count[k] < shortest ? count[k] : shortest;
    }
    int i = 0;
    float e[ENERGY_BANDS] = {};
#if AACPLUG_SSE2
    // Two chains to a vector of doubles.
    if constexpr (SSE2) {
        __m128d e2[ENERGY_BANDS / 2];
        for (__m128d &v : e2) v = _mm_setzero_pd();
        for (; i < shortest; ++i)
            for (int k = 0; k < ENERGY_BANDS / 2; ++k) {
                const __m128d v = _mm_cvtps_pd(_mm_unpacklo_ps(_mm_load_ss(lines[2 * k] + i),
                                                               _mm_load_ss(lines[2 * k + 1] + i)));
                e2[k] = _mm_cvtps_pd(_mm_cvtpd_ps(_mm_add_pd(e2[k], _mm_mul_pd(v, v))));
            }
        for (int k = 0; k < ENERGY_BANDS / 2; ++k) {
            e[2 * k] = float(_mm_cvtsd_f64(e2[k]));
            e[2 * k + 1] = float(_mm_cvtsd_f64(_mm_unpackhi_pd(e2[k], e2[k])));
        }
    }
#endif
    for (; i < longest; ++i)
        for (int k = 0; k < ENERGY_BANDS; ++k) {
            const double v = i < count[k] ? double(lines[k][i]) : 0.0;
            e[k] = float(double(e[k]) + v * v);
        }
    for (int k = 0; k < n; ++k) energy[k] = e[k];
}

#if AACPLUG_WIDE_VECTORS
// x after k steps of the generator, k up to a frame's 1024 lines: a[k] x + c[k].
constexpr int LCG_JUMP_COUNT = FRAME_LINES + 1;
struct lcg_jumps {
    uint32_t a[LCG_JUMP_COUNT], c[LCG_JUMP_COUNT];
    constexpr lcg_jumps() : a{1}, c{0} {
        for (int k = 1; k < LCG_JUMP_COUNT; ++k) {
            a[k] = a[k - 1] * LCG_A;
            c[k] = c[k - 1] * LCG_A + LCG_C;
        }
    }
};
constexpr lcg_jumps lcg_jumps_table;

uint32_t lcg_jump(uint32_t state, int count) {
    if (unsigned(count) < unsigned(LCG_JUMP_COUNT))
        return lcg_jumps_table.a[count] * state + lcg_jumps_table.c[count];
    for (int i = 0; i < count; ++i) noise_lcg_step(state);
    return state;
}

// A band's raw values (those of fill_noise_band before its normalisation) from the state it
// starts from, eight runs of the generator side by side.
__attribute__((target("avx2"), always_inline)) inline void
raw_noise_from_avx2(float *lines, int count, uint32_t start, double p) {
    const __m256i step_a =
        _mm256_loadu_si256(reinterpret_cast<const __m256i *>(lcg_jumps_table.a + 1));
    const __m256i step_c =
        _mm256_loadu_si256(reinterpret_cast<const __m256i *>(lcg_jumps_table.c + 1));
    const __m256i a8 = _mm256_set1_epi32(int(lcg_jumps_table.a[8]));
    const __m256i c8 = _mm256_set1_epi32(int(lcg_jumps_table.c[8]));
    const __m256d pd = _mm256_set1_pd(p);
    // After steps i + 1 to i + 8.
    __m256i r = _mm256_add_epi32(_mm256_mullo_epi32(_mm256_set1_epi32(int(start)), step_a), step_c);
    int i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m256d low = _mm256_mul_pd(_mm256_cvtepi32_pd(_mm256_castsi256_si128(r)), pd);
        const __m256d high = _mm256_mul_pd(_mm256_cvtepi32_pd(_mm256_extracti128_si256(r, 1)), pd);
        _mm256_storeu_ps(lines + i,
                         _mm256_insertf128_ps(_mm256_castps128_ps256(_mm256_cvtpd_ps(low)),
                                              _mm256_cvtpd_ps(high), 1));
        r = _mm256_add_epi32(_mm256_mullo_epi32(r, a8), c8);
    }
    if (i + 4 <= count) {
        _mm_storeu_ps(lines + i, _mm256_cvtpd_ps(_mm256_mul_pd(
                                     _mm256_cvtepi32_pd(_mm256_castsi256_si128(r)), pd)));
        r = _mm256_permute2x128_si256(r, r, 0x01);
        i += 4;
    }
    if (i < count) {
        uint32_t run[8];
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(run), r);
        for (int j = 0; i < count; ++i, ++j) lines[i] = float(double(int32_t(run[j])) * p);
    }
}

__attribute__((target("avx2"), always_inline)) inline void scale_lines_avx2(float *lines, int count,
                                                                            float g, float gain) {
    const __m256 g8 = _mm256_set1_ps(g), gain8 = _mm256_set1_ps(gain);
    int i = 0;
    for (; i + 8 <= count; i += 8)
        _mm256_storeu_ps(lines + i,
                         _mm256_mul_ps(_mm256_mul_ps(_mm256_loadu_ps(lines + i), g8), gain8));
    scale_lines(lines + i, count - i, g, gain);
}

// The frame's noise bands, each with the state its noise starts from (known up front by jumping
// the generator over the bands before it, so no band waits on the one before).
constexpr int MAX_NOISE_BANDS = 128;
struct noise_lanes {
    int n;
    float *lines[MAX_NOISE_BANDS];
    int32_t count[MAX_NOISE_BANDS];
    uint32_t start[MAX_NOISE_BANDS];
    int32_t energy[MAX_NOISE_BANDS];
    float g[MAX_NOISE_BANDS + 8];
};

// 1/sqrt of eight sums, each the float the plain expression gives.
__attribute__((target("avx2"))) void store_gains_avx2(float *g, __m256 e) {
    const __m256d one = _mm256_set1_pd(1.0);
    const __m256d low = _mm256_cvtps_pd(_mm256_castps256_ps128(e));
    const __m256d high = _mm256_cvtps_pd(_mm256_extractf128_ps(e, 1));
    _mm_storeu_ps(g, _mm256_cvtpd_ps(_mm256_div_pd(one, _mm256_sqrt_pd(low))));
    _mm_storeu_ps(g + 4, _mm256_cvtpd_ps(_mm256_div_pd(one, _mm256_sqrt_pd(high))));
}

// One line of eight bands added to their float sums e, with a fused float multiply-add.
// fill_noise_band adds each square in double and rounds the sum to float; the two agree unless
// the double sum falls on the midpoint between two floats while the exact one does not, and met
// marks each lane where that may have happened:
// - when v^2 <= e, the error of the float sum, r = fma(v, v, e - sum) (e - sum is exact), is then
//   half the spacing of the floats around the sum: a half or a quarter of its last place;
// - when v^2 > e, the exact sum fits a double (so both round once) unless e is below v^2 / 2^26,
//   which (v^2 < 4) far_below_avx2 marks once per four lines.
// A marked lane (about one in ten thousand lines, nearly all exact midpoints) is summed again.
// FIRST: the first line, added to zero, whose double sum is exact.
template <bool FIRST>
__attribute__((target("avx2,fma"), always_inline)) inline void
add_line_avx2(__m256 &e, __m256i &met, __m256 v) {
    const __m256 sum = _mm256_fmadd_ps(v, v, e);
    if constexpr (!FIRST) {
        // exponent(sum) - |r| is 24 or 25 in the exponent field exactly when |r| is that part of
        // the last place (the mask also drops the sign of r, which the subtraction moved to bit
        // 31).
        const __m256i exponent =
            _mm256_and_si256(_mm256_castps_si256(sum), _mm256_set1_epi32(0x7F800000));
        const __m256i error = _mm256_castps_si256(_mm256_fmadd_ps(v, v, _mm256_sub_ps(e, sum)));
        const __m256i apart =
            _mm256_and_si256(_mm256_sub_epi32(exponent, error), _mm256_set1_epi32(0x7F7FFFFF));
        met = _mm256_or_si256(met, _mm256_cmpeq_epi32(apart, _mm256_set1_epi32(24 << 23)));
    }
    e = sum;
}

// Marks lanes whose sum is below 4 / 2^26 (and above zero, where nothing was added yet).
__attribute__((target("avx2"), always_inline)) inline void far_below_avx2(__m256 e, __m256i &met) {
    const __m256 low = _mm256_and_ps(_mm256_cmp_ps(e, _mm256_set1_ps(0x1p-24f), _CMP_LT_OQ),
                                     _mm256_cmp_ps(e, _mm256_setzero_ps(), _CMP_GT_OQ));
    met = _mm256_or_si256(met, _mm256_castps_si256(low));
}

// Four lines of eight bands (x[k]: band k), rows turned to columns and added line by line.
template <bool FIRST>
__attribute__((target("avx2,fma"), always_inline)) inline void
add_block_avx2(__m256 &e, __m256i &met, const __m128 *x) {
    const __m256 y0 = _mm256_insertf128_ps(_mm256_castps128_ps256(x[0]), x[4], 1);
    const __m256 y1 = _mm256_insertf128_ps(_mm256_castps128_ps256(x[1]), x[5], 1);
    const __m256 y2 = _mm256_insertf128_ps(_mm256_castps128_ps256(x[2]), x[6], 1);
    const __m256 y3 = _mm256_insertf128_ps(_mm256_castps128_ps256(x[3]), x[7], 1);
    const __m256 t0 = _mm256_unpacklo_ps(y0, y1), t1 = _mm256_unpackhi_ps(y0, y1);
    const __m256 t2 = _mm256_unpacklo_ps(y2, y3), t3 = _mm256_unpackhi_ps(y2, y3);
    add_line_avx2<FIRST>(e, met, _mm256_shuffle_ps(t0, t2, 0x44));
    if (FIRST) far_below_avx2(e, met);
    add_line_avx2<false>(e, met, _mm256_shuffle_ps(t0, t2, 0xEE));
    add_line_avx2<false>(e, met, _mm256_shuffle_ps(t1, t3, 0x44));
    add_line_avx2<false>(e, met, _mm256_shuffle_ps(t1, t3, 0xEE));
}

// Lines i to i + 3 of eight bands (x[k]: band k); lines past a band's end read as zeros. Band
// widths are multiples of four (WHOLE: every band of the group), so a band either has all four
// lines or none, and an ended band reads a block of zeros; otherwise a masked load takes what
// is left of it.
template <bool WHOLE>
__attribute__((target("avx2"), always_inline)) inline void
load_block_avx2(__m128 *x, const float *const *lines, const int *count, int i, int shortest) {
    static const int32_t tail_masks[5][4] = {
        {0, 0, 0, 0}, {-1, 0, 0, 0}, {-1, -1, 0, 0}, {-1, -1, -1, 0}, {-1, -1, -1, -1}};
    if (i + 4 <= shortest) {
        for (int k = 0; k < 8; ++k) x[k] = _mm_loadu_ps(lines[k] + i);
        return;
    }
    for (int k = 0; k < 8; ++k) {
        const int left = count[k] - i;
        if constexpr (WHOLE) {
            x[k] = _mm_loadu_ps(left > 0 ? lines[k] + i : zero_lines);
        } else {
            const int32_t *mask = tail_masks[left < 0 ? 0 : left > 4 ? 4 : left];
            x[k] = _mm_maskload_ps(lines[k] + (left > 0 ? i : 0),
                                   _mm_loadu_si128(reinterpret_cast<const __m128i *>(mask)));
        }
    }
}

// The float sums of squares of eight bands (e) and the lanes to sum again (met).
template <bool WHOLE>
__attribute__((target("avx2,fma"))) void
sum_squares_avx2(__m256 &e, __m256i &met, const float *const *lines, const int *count, int shortest,
                 int longest) {
    __m128 x[8];
    if (longest > 0) {
        load_block_avx2<WHOLE>(x, lines, count, 0, shortest);
        add_block_avx2<true>(e, met, x);
    }
    for (int i = 4; i < longest; i += 4) {
        load_block_avx2<WHOLE>(x, lines, count, i, shortest);
        far_below_avx2(e, met);
        add_block_avx2<false>(e, met, x);
    }
}

// The normalisation gains of up to eight bands, one band per lane, four lines of each at a
// time. fill_noise_band rounds each band's running sum to float after adding each square in
// double; a single fused float multiply-add gives the same float unless the double sum falls
// exactly on the midpoint between two floats (then rounding twice may differ from rounding once).
// The float sum is a chain a quarter as long as the double one; the double sums are made beside
// it, off the chain, only to watch for a midpoint, and a group that meets one (about one group in
// thirty) is summed again the plain way.
__attribute__((target("avx2,fma"))) void band_gains_avx2(noise_lanes &lanes, int first, int n) {
    const float *lines[8];
    int count[8];
    int shortest = FRAME_LINES, longest = 0;
    for (int k = 0; k < 8; ++k) {
        lines[k] = k < n ? lanes.lines[first + k] : zero_lines;
        count[k] = k < n ? lanes.count[first + k] : 0;
        if (k < n) {
            shortest = count[k] < shortest ? count[k] : shortest;
            longest = count[k] > longest ? count[k] : longest;
        }
    }
    int ragged = 0;
    for (int k = 0; k < 8; ++k) ragged |= count[k] & 3;
    __m256 e = _mm256_setzero_ps();
    __m256i met = _mm256_setzero_si256();
    if (ragged == 0)
        sum_squares_avx2<true>(e, met, lines, count, shortest, longest);
    else
        sum_squares_avx2<false>(e, met, lines, count, shortest, longest);
    if (!_mm256_testz_si256(met, met)) {
        float plain[8];
        for (int k = 0; k < 8; ++k) {
            float sum = 0.0f;
            for (int j = 0; j < count[k]; ++j)
                sum = float(double(sum) + double(lines[k][j]) * double(lines[k][j]));
            plain[k] = sum;
        }
        e = _mm256_loadu_ps(plain);
    }
    store_gains_avx2(lanes.g + first, e);
}

// The frame's noise bands filled, summed and scaled, in one function so that the per-band
// steps are inlined.
__attribute__((target("avx2,fma"))) void fill_noise_lanes_avx2(noise_lanes &lanes) {
    const int n = lanes.n;
    for (int k = 0; k < n; ++k)
        raw_noise_from_avx2(lanes.lines[k], lanes.count[k], lanes.start[k],
                            double(noise_scale(lanes.count[k])));
    for (int k = 0; k < n; k += 8) band_gains_avx2(lanes, k, n - k < 8 ? n - k : 8);
    for (int k = 0; k < n; ++k)
        scale_lines_avx2(lanes.lines[k], lanes.count[k], lanes.g[k], noise_gain(lanes.energy[k]));
}

void apply_noise_substitution_avx2(noise_generator &gen, uint32_t *pair_seeds,
                                   const window_info &info, const uint8_t *window_groups,
                                   const uint8_t *sfb_codebook, const int16_t *scale_factors,
                                   float *coefs) {
    noise_lanes lanes;
    lanes.n = 0;
    // The process state in a register: the chain through the bands is one jump per band.
    uint32_t state = gen.state;
    const auto add_band = [&](float *lines, int count, int energy, int entry, uint8_t cb) {
        const int k = lanes.n;
        if (k == MAX_NOISE_BANDS) return;
        uint32_t start = state;
        if (cb == NOISE_HCB) {
            pair_seeds[entry] = state;
            state = lcg_jump(state, count);
        } else {
            start = pair_seeds[entry];
            pair_seeds[entry] = lcg_jump(start, count);
        }
        lanes.lines[k] = lines;
        lanes.count[k] = count;
        lanes.start[k] = start;
        lanes.energy[k] = energy;
        lanes.n = k + 1;
    };
    if (info.num_windows == 1) {
        // A long frame: one window, its entries the band numbers, no walk over groups.
        const band_bits marked = noise_bands<true>(sfb_codebook);
        const int16_t *tops = info.band_tops[0];
        const int bands = info.bands_per_window[0] < 128 ? info.bands_per_window[0] : 128;
        for (int w = 0; w * 64 < bands; ++w) {
            uint64_t m = marked.word[w];
            if (bands - w * 64 < 64) m &= (uint64_t(1) << (bands - w * 64)) - 1;
            while (m != 0) {
                const int b = w * 64 + __builtin_ctzll(m);
                m &= m - 1;
                const int first = band_start(tops, b);
                add_band(coefs + first, tops[b] - first, scale_factors[b], b, sfb_codebook[b]);
            }
        }
    } else {
        for_each_noise_entry<true, true>(info, window_groups, sfb_codebook, scale_factors, coefs,
                                         add_band);
    }
    gen.state = state;
    if (lanes.n > 0) fill_noise_lanes_avx2(lanes);
}
#endif

// The raw values of every noise band first, in order (the generator runs through them), then the
// energies eight bands at a time, then the scaling: the form of the plain and SSE2 levels.
template <bool SSE2>
void apply_noise_substitution_bands(noise_generator &gen, uint32_t *pair_seeds,
                                    const window_info &info, const uint8_t *window_groups,
                                    const uint8_t *sfb_codebook, const int16_t *scale_factors,
                                    float *coefs) {
    // A frame has at most 8 windows of 15 bands or one of 51.
    noise_band bands[128];
    int n = 0;
    for_each_noise_band<true, SSE2>(gen, pair_seeds, info, window_groups, sfb_codebook,
                                    scale_factors, coefs,
                                    [&](float *lines, int count, uint32_t &state, int energy) {
                                        if (n == 128) return;
                                        raw_noise<SSE2>(lines, count, state);
                                        bands[n++] = {lines, count, energy};
                                    });
    float energy[128];
    for (int k = 0; k < n; k += ENERGY_BANDS)
        band_energies<SSE2>(bands + k, n - k < ENERGY_BANDS ? n - k : ENERGY_BANDS, energy + k);
    for (int k = 0; k < n; ++k) {
        const float g = float(1.0 / std::sqrt(double(energy[k])));
        const float gain = noise_gain(bands[k].energy);
        scale_lines(bands[k].lines, bands[k].count, g, gain);
    }
}

using noise_fn = void (*)(noise_generator &gen, uint32_t *pair_seeds, const window_info &info,
                          const uint8_t *window_groups, const uint8_t *sfb_codebook,
                          const int16_t *scale_factors, float *coefs);

constexpr noise_fn listed_forms[] = {
    apply_noise_substitution_bands<false>,
#if AACPLUG_SSE2
    apply_noise_substitution_bands<true>,
#endif
#if AACPLUG_WIDE_VECTORS
    apply_noise_substitution_avx2, // and at AVX-512
#endif
};

constexpr vector_forms<noise_fn> forms = vector_form_table(listed_forms);

} // namespace

void apply_noise_substitution(noise_generator &gen, uint32_t *pair_seeds, const window_info &info,
                              const uint8_t *window_groups, const uint8_t *sfb_codebook,
                              const int16_t *scale_factors, float *coefs) {
    chosen_form<forms>()(gen, pair_seeds, info, window_groups, sfb_codebook, scale_factors, coefs);
}

void apply_noise_substitution_at(vector_level level, noise_generator &gen, uint32_t *pair_seeds,
                                 const window_info &info, const uint8_t *window_groups,
                                 const uint8_t *sfb_codebook, const int16_t *scale_factors,
                                 float *coefs) {
    form_at(forms, level)(gen, pair_seeds, info, window_groups, sfb_codebook, scale_factors, coefs);
}

// The plain form: each band filled, normalised and scaled in turn.
void apply_noise_substitution_reference(noise_generator &gen, uint32_t *pair_seeds,
                                        const window_info &info, const uint8_t *window_groups,
                                        const uint8_t *sfb_codebook, const int16_t *scale_factors,
                                        float *coefs) {
    for_each_noise_band<false, false>(gen, pair_seeds, info, window_groups, sfb_codebook,
                                      scale_factors, coefs,
                                      [](float *lines, int count, uint32_t &state, int energy) {
                                          fill_noise_band(lines, count, state);
                                          const float gain = float(std::pow(2.0, 0.25 * energy));
                                          for (int i = 0; i < count; ++i) lines[i] *= gain;
                                      });
}
