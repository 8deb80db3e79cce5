#include "syntax/band_steps.h"

#include <cstddef>

#if AACPLUG_SSE2
#include <emmintrin.h>
#endif

#if AACPLUG_WIDE_VECTORS
#include <immintrin.h>
#endif

#include "syntax/band_tables.h"
#include "syntax/spectral_tables.h"

namespace {

// The steps of the first `bands` bands of a long window of coefficients `coefs` whose band ends
// lie `end_offset` bytes in, each gain by its scale factor modulo 256; then a step of gain 0.
// Each gain is one load from the gain table (the vectorised form would take twice the
// instructions to move the indices into registers one by one); with SSE2 the ends are added four
// at a time.
template <bool SSE2>
#if defined(__GNUC__) && !defined(__clang__)
__attribute__((optimize("no-tree-vectorize")))
#endif
void fill_band_steps(band_step *__restrict steps, const uint32_t *__restrict end_offset,
                     const int16_t *__restrict scale_factors, int bands, const float *coefs) {
    const uint32_t base = uint32_t(reinterpret_cast<uintptr_t>(coefs));
    const float *const gain = spectral_table.scale_gain;
    int b = 0;
#if AACPLUG_SSE2
    if constexpr (SSE2) {
        const __m128i base4 = _mm_set1_epi32(int32_t(base));
        for (; b + 4 <= bands; b += 4) {
            const __m128i ends = _mm_add_epi32(
                _mm_loadu_si128(reinterpret_cast<const __m128i *>(end_offset + b)), base4);
            const __m128i gains = _mm_castps_si128(_mm_setr_ps(
                gain[uint8_t(scale_factors[b])], gain[uint8_t(scale_factors[b + 1])],
                gain[uint8_t(scale_factors[b + 2])], gain[uint8_t(scale_factors[b + 3])]));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(steps + b),
                             _mm_unpacklo_epi32(ends, gains));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(steps + b + 2),
                             _mm_unpackhi_epi32(ends, gains));
        }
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
    const float *const gain = spectral_table.scale_gain;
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

constexpr band_steps_fn listed_forms[] = {
    fill_band_steps<false>,
#if AACPLUG_SSE2
    fill_band_steps<true>,
#endif
#if AACPLUG_WIDE_VECTORS
    fill_band_steps_avx2, // and at AVX-512
#endif
};

constexpr vector_forms<band_steps_fn> forms = vector_form_table(listed_forms);

} // namespace

long_band_indexes::long_band_indexes() : band_of{}, end_offset{}, valid{} {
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

const long_band_indexes long_band_index;

const band_step_forms band_step_form = {form_at(forms, cpu_features().chosen)};

void fill_band_steps_at(vector_level level, band_step *steps, const uint32_t *end_offset,
                        const int16_t *scale_factors, int bands, const float *coefs) {
    form_at(forms, level)(steps, end_offset, scale_factors, bands, coefs);
}
