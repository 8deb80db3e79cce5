#include "mid_side.h"

#include "group_walk.h"
#include "syntax/codebook_ids.h"

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define MID_SIDE_SSE2 1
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

} // namespace

void adjust_pair_codebooks(const window_info &info, const uint8_t *window_groups, uint8_t *ms_used,
                           uint8_t *partner_codebooks) {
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

void apply_mid_side(const window_info &info, const uint8_t *window_groups, const uint8_t *ms_used,
                    float *second_coefs, float *first_coefs) {
    walk_groups(info, window_groups, [&](int first, int end, int bands, int base) {
        for (int v = first; v < end; ++v) {
            const int16_t *tops = info.band_tops[v];
            const int line0 = window_first_line(info, v);
            float *__restrict l = first_coefs + line0;
            float *__restrict r = second_coefs + line0;
            for (int b = 0; b < bands; ++b) {
                if (!ms_used[base + b]) continue;
                // Band widths are multiples of four: whole groups of four, then any rest.
                int i = band_start(tops, b);
#if MID_SIDE_SSE2
                for (; i + 4 <= tops[b]; i += 4) {
                    const __m128 m = _mm_loadu_ps(l + i), s = _mm_loadu_ps(r + i);
                    _mm_storeu_ps(l + i, _mm_add_ps(m, s));
                    _mm_storeu_ps(r + i, _mm_sub_ps(m, s));
                }
#endif
                for (; i < tops[b]; ++i) {
                    const float m = l[i], s = r[i];
                    l[i] = m + s;
                    r[i] = m - s;
                }
            }
        }
    });
}
