#include "mid_side.h"

#include "group_walk.h"
#include "syntax/codebook_ids.h"

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define MID_SIDE_SSE2 1
#endif
#if AACPLUG_WIDE_VECTORS
#include <immintrin.h>
#endif

namespace {

// Second channel's codebook under a set M/S flag: intensity directions swap, noise becomes
// noise correlated with the first channel, and in those three cases the flag is cleared.
struct codebook_adjustment {
    uint8_t codebook;
    uint8_t keep_flag;
};

constexpr codebook_adjustment adjust_entry(int c) {
    switch (c) {
    case INTENSITY_HCB:
        return {INTENSITY_HCB2, 0};
    case INTENSITY_HCB2:
        return {INTENSITY_HCB, 0};
    case NOISE_HCB:
        return {NOISE_HCB_PAIRED, 0};
    default:
        return {uint8_t(c), 1};
    }
}

struct codebook_adjustment_table {
    codebook_adjustment entry[256];
    constexpr codebook_adjustment_table() : entry{} {
        for (int c = 0; c < 256; ++c) entry[c] = adjust_entry(c);
    }
};

constexpr codebook_adjustment_table adjustment_table{};

// Sixteen bytes from 16 - n on: the first n of them set (n from 0 to 16).
alignas(16) constexpr uint8_t first_entries[32] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                                   0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

} // namespace

void adjust_pair_codebooks_reference(const window_info &info, const uint8_t *window_groups,
                                     uint8_t *ms_used, uint8_t *partner_codebooks) {
    walk_groups(info, window_groups, [&](int, int, int bands, int base) {
        // Without a branch per band: the flags change from band to band with no pattern.
        for (int b = 0; b < bands; ++b) {
            const uint8_t on = uint8_t(-int(ms_used[base + b] != 0));
            const uint8_t cb = partner_codebooks[base + b];
            const codebook_adjustment a = adjustment_table.entry[cb];
            partner_codebooks[base + b] = uint8_t((a.codebook & on) | (cb & ~on));
            ms_used[base + b] = a.keep_flag & on;
        }
    });
}

void adjust_pair_codebooks(const window_info &info, const uint8_t *window_groups, uint8_t *ms_used,
                           uint8_t *partner_codebooks) {
#if MID_SIDE_SSE2
    // The groups' entries follow each other from 0: all of them sixteen at a time, the last
    // sixteen blended with what lies past them.
    int entries = 0;
    walk_groups(info, window_groups,
                [&](int, int, int bands, int base) { entries = base + bands; });
    if (entries > 128) entries = 128;
    const __m128i zero = _mm_setzero_si128(), one = _mm_set1_epi8(1);
    const __m128i noise = _mm_set1_epi8(char(NOISE_HCB));
    const __m128i paired_step = _mm_set1_epi8(char(NOISE_HCB_PAIRED - NOISE_HCB));
    const __m128i intensity2 = _mm_set1_epi8(char(INTENSITY_HCB2)),
                  intensity = _mm_set1_epi8(char(INTENSITY_HCB));
    for (int e = 0; e < entries; e += 16) {
        __m128i *cbp = reinterpret_cast<__m128i *>(partner_codebooks + e);
        __m128i *msp = reinterpret_cast<__m128i *>(ms_used + e);
        const __m128i cb = _mm_loadu_si128(cbp), ms = _mm_loadu_si128(msp);
        const __m128i is_noise = _mm_cmpeq_epi8(cb, noise);
        const __m128i is_intensity =
            _mm_or_si128(_mm_cmpeq_epi8(cb, intensity2), _mm_cmpeq_epi8(cb, intensity));
        // 14 and 15 swap (their lowest bit flips), 13 becomes 113.
        const __m128i changed = _mm_add_epi8(_mm_xor_si128(cb, _mm_and_si128(is_intensity, one)),
                                             _mm_and_si128(is_noise, paired_step));
        const __m128i special = _mm_or_si128(is_noise, is_intensity);
        // Entries past the groups keep their bytes: the flag is taken as clear there.
        const int left = entries - e < 16 ? entries - e : 16;
        const __m128i inside =
            _mm_loadu_si128(reinterpret_cast<const __m128i *>(first_entries + 16 - left));
        const __m128i on = _mm_andnot_si128(_mm_cmpeq_epi8(ms, zero), inside);
        const __m128i new_cb = _mm_or_si128(_mm_and_si128(on, changed), _mm_andnot_si128(on, cb));
        const __m128i new_ms = _mm_or_si128(_mm_and_si128(_mm_andnot_si128(special, on), one),
                                            _mm_andnot_si128(inside, ms));
        _mm_storeu_si128(cbp, new_cb);
        _mm_storeu_si128(msp, new_ms);
    }
#else
    adjust_pair_codebooks_reference(info, window_groups, ms_used, partner_codebooks);
#endif
}

namespace {

// The flagged bands among the first 128 entries of ms_used, sixteen at a time.
band_bits flagged_bands(const uint8_t *ms_used) {
    band_bits bits{};
#if MID_SIDE_SSE2
    const __m128i zero = _mm_setzero_si128();
    for (int k = 0; k < 8; ++k) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(ms_used + 16 * k));
        const int m = ~_mm_movemask_epi8(_mm_cmpeq_epi8(v, zero)) & 0xFFFF;
        bits.word[k >> 2] |= uint64_t(unsigned(m)) << (16 * (k & 3));
    }
#else
    for (int e = 0; e < 128; ++e) bits.word[e >> 6] |= uint64_t(ms_used[e] != 0) << (e & 63);
#endif
    return bits;
}

} // namespace

namespace {

// Sum and difference over lines [first, end) of a run of flagged bands. Band widths are
// multiples of four: whole groups of four, then any rest.
void mid_side_lines(float *__restrict l, float *__restrict r, int first, int end) {
    int i = first;
#if MID_SIDE_SSE2
    for (; i + 4 <= end; i += 4) {
        const __m128 m = _mm_loadu_ps(l + i), s = _mm_loadu_ps(r + i);
        _mm_storeu_ps(l + i, _mm_add_ps(m, s));
        _mm_storeu_ps(r + i, _mm_sub_ps(m, s));
    }
#endif
    for (; i < end; ++i) {
        const float m = l[i], s = r[i];
        l[i] = m + s;
        r[i] = m - s;
    }
}

#if AACPLUG_WIDE_VECTORS
__attribute__((target("avx2"))) void mid_side_lines_avx2(float *__restrict l, float *__restrict r,
                                                         int first, int end) {
    int i = first;
    for (; i + 8 <= end; i += 8) {
        const __m256 m = _mm256_loadu_ps(l + i), s = _mm256_loadu_ps(r + i);
        _mm256_storeu_ps(l + i, _mm256_add_ps(m, s));
        _mm256_storeu_ps(r + i, _mm256_sub_ps(m, s));
    }
    mid_side_lines(l, r, i, end);
}
#endif

using mid_side_lines_fn = void (*)(float *, float *, int, int);

mid_side_lines_fn mid_side_lines_at(vector_level level) {
#if AACPLUG_WIDE_VECTORS
    if (built_level(level) >= vector_level::avx2) return mid_side_lines_avx2;
#endif
    (void)level;
    return mid_side_lines;
}

} // namespace

void apply_mid_side_at(vector_level level, const window_info &info, const uint8_t *window_groups,
                       const uint8_t *ms_used, float *second_coefs, float *first_coefs) {
    // Only the flagged bands are visited, a run of adjacent ones at a time: the flags change
    // from band to band with no pattern, and a test per band missed about every other band.
    const band_bits flagged = flagged_bands(ms_used);
    if (!any_band(flagged)) return;
    const mid_side_lines_fn lines = mid_side_lines_at(level);
    walk_groups(info, window_groups, [&](int first, int end, int bands, int base) {
        for (int v = first; v < end; ++v) {
            const int16_t *tops = info.band_tops[v];
            const int line0 = window_first_line(info, v);
            float *l = first_coefs + line0, *r = second_coefs + line0;
            for_each_marked_run(flagged, base, base + bands, [&](int run_first, int run_end) {
                lines(l, r, band_start(tops, run_first - base), tops[run_end - 1 - base]);
            });
        }
    });
}

void apply_mid_side(const window_info &info, const uint8_t *window_groups, const uint8_t *ms_used,
                    float *second_coefs, float *first_coefs) {
    static const vector_level level = cpu_features().chosen;
    apply_mid_side_at(level, info, window_groups, ms_used, second_coefs, first_coefs);
}

void apply_mid_side_reference(const window_info &info, const uint8_t *window_groups,
                              const uint8_t *ms_used, float *second_coefs, float *first_coefs) {
    walk_groups(info, window_groups, [&](int first, int end, int bands, int base) {
        for (int v = first; v < end; ++v) {
            const int16_t *tops = info.band_tops[v];
            const int line0 = window_first_line(info, v);
            float *l = first_coefs + line0, *r = second_coefs + line0;
            for (int b = 0; b < bands; ++b) {
                if (!ms_used[base + b]) continue;
                for (int i = band_start(tops, b); i < tops[b]; ++i) {
                    const float m = l[i], s = r[i];
                    l[i] = m + s;
                    r[i] = m - s;
                }
            }
        }
    });
}
