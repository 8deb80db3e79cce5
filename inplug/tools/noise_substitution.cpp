#include "noise_substitution.h"

#include <cmath>

#include "group_walk.h"
#include "syntax/codebook_ids.h"

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define NOISE_SSE2 1
#endif

#if AACPLUG_WIDE_VECTORS
#include <immintrin.h>
#endif

namespace {

// Zero when the library is loaded; open and close leave it alone, so the noise of a stream
// depends on everything decoded before it in the process.
noise_generator noise_generator_instance{};

} // namespace

noise_generator &process_noise_generator() {
    return noise_generator_instance;
}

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
// multiplies.
void raw_noise(float *lines, int count, uint32_t &state) {
    const float p = noise_scale(count);
    // After steps i + 1, i + 2, i + 3 and i + 4.
    uint32_t run[4] = {state * LCG_A + LCG_C, state * LCG_A2 + LCG_C2, state * LCG_A3 + LCG_C3,
                       state * LCG_A4 + LCG_C4};
    uint32_t last = state;
    int i = 0;
#if NOISE_SSE2
    // The four runs side by side: the 32-bit products from two unsigned 64-bit multiplies of
    // the even and the odd lanes, each value widened to double, scaled and rounded to float as
    // raw_value does.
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
                _mm_unpacklo_epi32(_mm_shuffle_epi32(even, 0x08), _mm_shuffle_epi32(odd, 0x08)), c);
        }
        _mm_storeu_si128(reinterpret_cast<__m128i *>(run), r);
        last = uint32_t(_mm_cvtsi128_si32(_mm_shuffle_epi32(previous, 0xFF)));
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

#if AACPLUG_WIDE_VECTORS
// raw_noise with eight runs of the generator side by side, eight steps at a time each, the same
// operations per value as the SSE2 loop.
struct lcg_steps {
    uint32_t a[9], c[9]; // x after k steps: a[k] x + c[k]
    constexpr lcg_steps() : a{1}, c{0} {
        for (int k = 1; k <= 8; ++k) {
            a[k] = a[k - 1] * LCG_A;
            c[k] = c[k - 1] * LCG_A + LCG_C;
        }
    }
};
constexpr lcg_steps lcg_steps_table;

__attribute__((target("avx2"))) void raw_noise_avx2(float *lines, int count, uint32_t &state) {
    if (count < 8) {
        raw_noise(lines, count, state);
        return;
    }
    const float p = noise_scale(count);
    const __m256i step_a =
        _mm256_loadu_si256(reinterpret_cast<const __m256i *>(lcg_steps_table.a + 1));
    const __m256i step_c =
        _mm256_loadu_si256(reinterpret_cast<const __m256i *>(lcg_steps_table.c + 1));
    // After steps i + 1 to i + 8.
    __m256i r = _mm256_add_epi32(_mm256_mullo_epi32(_mm256_set1_epi32(int(state)), step_a), step_c);
    const __m256i a8 = _mm256_set1_epi32(int(lcg_steps_table.a[8]));
    const __m256i c8 = _mm256_set1_epi32(int(lcg_steps_table.c[8]));
    const __m256d pd = _mm256_set1_pd(double(p));
    __m256i previous = r;
    int i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m256d low = _mm256_mul_pd(_mm256_cvtepi32_pd(_mm256_castsi256_si128(r)), pd);
        const __m256d high = _mm256_mul_pd(_mm256_cvtepi32_pd(_mm256_extracti128_si256(r, 1)), pd);
        _mm256_storeu_ps(lines + i,
                         _mm256_insertf128_ps(_mm256_castps128_ps256(_mm256_cvtpd_ps(low)),
                                              _mm256_cvtpd_ps(high), 1));
        previous = r;
        r = _mm256_add_epi32(_mm256_mullo_epi32(r, a8), c8);
    }
    uint32_t run[8];
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(run), r);
    uint32_t last = uint32_t(_mm256_extract_epi32(previous, 7));
    for (int j = 0; i < count; ++i, ++j) {
        lines[i] = raw_value(run[j], p);
        last = run[j];
    }
    state = last;
}

__attribute__((target("avx2"))) void scale_lines_avx2(float *lines, int count, float g,
                                                      float gain) {
    const __m256 g8 = _mm256_set1_ps(g), gain8 = _mm256_set1_ps(gain);
    int i = 0;
    for (; i + 8 <= count; i += 8)
        _mm256_storeu_ps(lines + i,
                         _mm256_mul_ps(_mm256_mul_ps(_mm256_loadu_ps(lines + i), g8), gain8));
    scale_lines(lines + i, count - i, g, gain);
}
#endif

struct noise_forms {
    void (*raw)(float *lines, int count, uint32_t &state);
    void (*scale)(float *lines, int count, float g, float gain);
};

noise_forms noise_forms_at(vector_level level) {
#if AACPLUG_WIDE_VECTORS
    if (built_level(level) >= vector_level::avx2) return {raw_noise_avx2, scale_lines_avx2};
#endif
    (void)level;
    return {raw_noise, scale_lines};
}

struct noise_band {
    float *lines;
    int count;
    int energy;
};

// The noise bands (13 and 113) among the 128 entries of sfb_codebook, sixteen at a time.
band_bits noise_bands(const uint8_t *sfb_codebook) {
    return bands_with_codebooks(sfb_codebook, NOISE_HCB, NOISE_HCB_PAIRED);
}

// visit(lines, count, state, energy) for every noise band of the frame in order, with the
// generator state its noise comes from: the process state for a band of its own (saved for a
// correlated band of the pair's second channel), the saved one for a correlated band (113).
// MARKED: only the bands a bit mask of the frame's noise bands marks are visited (noise and other
// bands alternate with no pattern, and most frames have none), instead of a test per band.
template <bool MARKED, class Visit>
void for_each_noise_band(noise_generator &gen, uint32_t *pair_seeds, const window_info &info,
                         const uint8_t *window_groups, const uint8_t *sfb_codebook,
                         const int16_t *scale_factors, float *coefs, Visit &&visit) {
    band_bits marked{};
    if constexpr (MARKED) {
        marked = noise_bands(sfb_codebook);
        if (!any_band(marked)) return;
    }
    walk_groups(info, window_groups, [&](int first, int end, int bands, int base) {
        for (int v = first; v < end; ++v) {
            const int16_t *tops = info.band_tops[v];
            float *window = coefs + window_first_line(info, v);
            const int16_t *energies = scale_factors + window_first_row_entry(info, v);
            const auto band = [&](int b) {
                const uint8_t cb = sfb_codebook[base + b];
                float *lines = window + band_start(tops, b);
                const int count = tops[b] - band_start(tops, b);
                if (cb == NOISE_HCB) pair_seeds[base + b] = gen.state;
                visit(lines, count, cb == NOISE_HCB ? gen.state : pair_seeds[base + b],
                      energies[b]);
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

// Sums of squares of up to ENERGY_BANDS bands side by side: each band's running sum, rounded to
// float at every step as fill_noise_band does, is a chain of its own, and eight chains keep the
// processor busy where one would wait on each addition and its two conversions. Up to the
// shortest band every chain takes a line without a test (missing bands read a line of zeros);
// past it, lines beyond a band's end add zero, which leaves a sum as it is.
constexpr int ENERGY_BANDS = 8;
constexpr int FRAME_LINES = 1024;
const float zero_lines[FRAME_LINES] = {};

void band_energies(const noise_band *bands, int n, float *energy) {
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
#if NOISE_SSE2
    __m128d e2[ENERGY_BANDS / 2];
    for (__m128d &v : e2) v = _mm_setzero_pd();
    for (; i < shortest; ++i)
        for (int k = 0; k < ENERGY_BANDS / 2; ++k) {
            const __m128d v = _mm_cvtps_pd(
                _mm_unpacklo_ps(_mm_load_ss(lines[2 * k] + i), _mm_load_ss(lines[2 * k + 1] + i)));
            e2[k] = _mm_cvtps_pd(_mm_cvtpd_ps(_mm_add_pd(e2[k], _mm_mul_pd(v, v))));
        }
    float e[ENERGY_BANDS];
    for (int k = 0; k < ENERGY_BANDS / 2; ++k) {
        e[2 * k] = float(_mm_cvtsd_f64(e2[k]));
        e[2 * k + 1] = float(_mm_cvtsd_f64(_mm_unpackhi_pd(e2[k], e2[k])));
    }
#else
    float e[ENERGY_BANDS] = {};
#endif
    for (; i < longest; ++i)
        for (int k = 0; k < ENERGY_BANDS; ++k) {
            const double v = i < count[k] ? double(lines[k][i]) : 0.0;
            e[k] = float(double(e[k]) + v * v);
        }
    for (int k = 0; k < n; ++k) energy[k] = e[k];
}

} // namespace

void apply_noise_substitution(noise_generator &gen, uint32_t *pair_seeds, const window_info &info,
                              const uint8_t *window_groups, const uint8_t *sfb_codebook,
                              const int16_t *scale_factors, float *coefs) {
    static const vector_level level = cpu_features().chosen;
    apply_noise_substitution_at(level, gen, pair_seeds, info, window_groups, sfb_codebook,
                                scale_factors, coefs);
}

void apply_noise_substitution_at(vector_level level, noise_generator &gen, uint32_t *pair_seeds,
                                 const window_info &info, const uint8_t *window_groups,
                                 const uint8_t *sfb_codebook, const int16_t *scale_factors,
                                 float *coefs) {
    const noise_forms forms = noise_forms_at(level);
    // The raw values of every noise band first, in order (the generator runs through them),
    // then the energies eight bands at a time, then the scaling.
    // A frame has at most 8 windows of 15 bands or one of 51.
    noise_band bands[128];
    int n = 0;
    for_each_noise_band<true>(gen, pair_seeds, info, window_groups, sfb_codebook, scale_factors,
                              coefs, [&](float *lines, int count, uint32_t &state, int energy) {
                                  if (n == 128) return;
                                  forms.raw(lines, count, state);
                                  bands[n++] = {lines, count, energy};
                              });
    float energy[128];
    for (int k = 0; k < n; k += ENERGY_BANDS)
        band_energies(bands + k, n - k < ENERGY_BANDS ? n - k : ENERGY_BANDS, energy + k);
    for (int k = 0; k < n; ++k) {
        const float g = float(1.0 / std::sqrt(double(energy[k])));
        const float gain = noise_gain(bands[k].energy);
        forms.scale(bands[k].lines, bands[k].count, g, gain);
    }
}

// The plain form: each band filled, normalised and scaled in turn.
void apply_noise_substitution_reference(noise_generator &gen, uint32_t *pair_seeds,
                                        const window_info &info, const uint8_t *window_groups,
                                        const uint8_t *sfb_codebook, const int16_t *scale_factors,
                                        float *coefs) {
    for_each_noise_band<false>(gen, pair_seeds, info, window_groups, sfb_codebook, scale_factors,
                               coefs, [](float *lines, int count, uint32_t &state, int energy) {
                                   fill_noise_band(lines, count, state);
                                   const float gain = float(std::pow(2.0, 0.25 * energy));
                                   for (int i = 0; i < count; ++i) lines[i] *= gain;
                               });
}
