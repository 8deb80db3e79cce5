#include "mid_side.h"

#include "group_walk.h"
#include "syntax/codebook_ids.h"

#if AACPLUG_SSE2
#include <emmintrin.h>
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

// One form, for every level: SSE2 where the build has it.
void adjust_pair_codebooks(const window_info &info, const uint8_t *window_groups, uint8_t *ms_used,
                           uint8_t *partner_codebooks) {
#if AACPLUG_SSE2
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

// The flagged bands among the first 128 entries of ms_used (sixteen at a time with SSE2).
template <bool SSE2> band_bits flagged_bands(const uint8_t *ms_used) {
    band_bits bits{};
#if AACPLUG_SSE2
    if constexpr (SSE2) {
        const __m128i zero = _mm_setzero_si128();
        for (int k = 0; k < 8; ++k) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(ms_used + 16 * k));
            const int m = ~_mm_movemask_epi8(_mm_cmpeq_epi8(v, zero)) & 0xFFFF;
            bits.word[k >> 2] |= uint64_t(unsigned(m)) << (16 * (k & 3));
        }
        return bits;
    }
#endif
    for (int e = 0; e < 128; ++e) bits.word[e >> 6] |= uint64_t(ms_used[e] != 0) << (e & 63);
    return bits;
}

} // namespace

namespace {

// Sum and difference over lines [first, end) of a run of flagged bands. Band widths are
// multiples of four: with SSE2 whole groups of four, then any rest.
template <bool SSE2>
void mid_side_lines(float *__restrict l, float *__restrict r, int first, int end) {
    int i = first;
#if AACPLUG_SSE2
    if constexpr (SSE2)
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
// The runs of one 64-band word of flags (bands outside the group cleared), the sum and
// difference inlined: a run starts at a set bit whose lower neighbour is clear and ends at one
// whose upper neighbour is clear, so both come from the word by two scans, without the search
// for the next clear band. `shift` is the band of bit 0 within the window's tops. A run that
// crosses two words is done as two; the lines are independent.
__attribute__((target("avx2"))) void mid_side_word_avx2(uint64_t m, int shift, const int16_t *tops,
                                                        float *__restrict l, float *__restrict r) {
    uint64_t starts = m & ~(m << 1), ends = m & ~(m >> 1);
    while (starts != 0) {
        const int b0 = __builtin_ctzll(starts) + shift, b1 = __builtin_ctzll(ends) + shift;
        starts &= starts - 1;
        ends &= ends - 1;
        int i = band_start(tops, b0);
        const int end = tops[b1];
        for (; i + 8 <= end; i += 8) {
            const __m256 a = _mm256_loadu_ps(l + i), b = _mm256_loadu_ps(r + i);
            _mm256_storeu_ps(l + i, _mm256_add_ps(a, b));
            _mm256_storeu_ps(r + i, _mm256_sub_ps(a, b));
        }
        // Band widths are multiples of four.
        if (i < end) {
            const __m128 a = _mm_loadu_ps(l + i), b = _mm_loadu_ps(r + i);
            _mm_storeu_ps(l + i, _mm_add_ps(a, b));
            _mm_storeu_ps(r + i, _mm_sub_ps(a, b));
        }
    }
}

void apply_mid_side_avx2(const window_info &info, const uint8_t *window_groups,
                         const band_bits &flagged, float *second_coefs, float *first_coefs) {
    int line0 = 0, v = 0;
    walk_groups(info, window_groups, [&](int first, int end, int bands, int base) {
        for (; v < first; ++v) line0 += info.bins_per_window[v];
        const int to = base + bands < 128 ? base + bands : 128;
        for (; v < end; ++v) {
            const int16_t *tops = info.band_tops[v];
            for (int w = base >> 6; w < 2 && w * 64 < to; ++w) {
                const int low = w * 64;
                uint64_t m = flagged.word[w];
                if (base > low) m &= ~uint64_t(0) << (base - low);
                if (to < low + 64) m &= (uint64_t(1) << (to - low)) - 1;
                if (m != 0)
                    mid_side_word_avx2(m, low - base, tops, first_coefs + line0,
                                       second_coefs + line0);
            }
            line0 += info.bins_per_window[v];
        }
    });
}
#endif

// The form of the plain and SSE2 levels: the runs of adjacent flagged bands, one at a time.
template <bool SSE2>
void apply_mid_side_runs(const window_info &info, const uint8_t *window_groups,
                         const uint8_t *ms_used, float *second_coefs, float *first_coefs) {
    // Only the flagged bands are visited, a run of adjacent ones at a time: the flags change
    // from band to band with no pattern, and a test per band missed about every other band.
    const band_bits flagged = flagged_bands<SSE2>(ms_used);
    if (!any_band(flagged)) return;
    walk_groups(info, window_groups, [&](int first, int end, int bands, int base) {
        for (int v = first; v < end; ++v) {
            const int16_t *tops = info.band_tops[v];
            const int line0 = window_first_line(info, v);
            float *l = first_coefs + line0, *r = second_coefs + line0;
            for_each_marked_run(flagged, base, base + bands, [&](int run_first, int run_end) {
                mid_side_lines<SSE2>(l, r, band_start(tops, run_first - base),
                                     tops[run_end - 1 - base]);
            });
        }
    });
}

#if AACPLUG_WIDE_VECTORS
void apply_mid_side_words_avx2(const window_info &info, const uint8_t *window_groups,
                               const uint8_t *ms_used, float *second_coefs, float *first_coefs) {
    const band_bits flagged = flagged_bands<true>(ms_used);
    if (any_band(flagged))
        apply_mid_side_avx2(info, window_groups, flagged, second_coefs, first_coefs);
}
#endif

using mid_side_fn = void (*)(const window_info &info, const uint8_t *window_groups,
                             const uint8_t *ms_used, float *second_coefs, float *first_coefs);

constexpr mid_side_fn listed_forms[] = {
    apply_mid_side_runs<false>,
#if AACPLUG_SSE2
    apply_mid_side_runs<true>,
#endif
#if AACPLUG_WIDE_VECTORS
    apply_mid_side_words_avx2, // and at AVX-512
#endif
};

constexpr vector_forms<mid_side_fn> forms = vector_form_table(listed_forms);

} // namespace

void apply_mid_side_at(vector_level level, const window_info &info, const uint8_t *window_groups,
                       const uint8_t *ms_used, float *second_coefs, float *first_coefs) {
    form_at(forms, level)(info, window_groups, ms_used, second_coefs, first_coefs);
}

void apply_mid_side(const window_info &info, const uint8_t *window_groups, const uint8_t *ms_used,
                    float *second_coefs, float *first_coefs) {
    chosen_form<forms>()(info, window_groups, ms_used, second_coefs, first_coefs);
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
