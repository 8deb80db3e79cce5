#include "intensity.h"

#include <cmath>

#include "group_walk.h"
#include "syntax/codebook_ids.h"

void apply_intensity(bool is_second_of_pair, const window_info &info, const uint8_t *window_groups,
                     const uint8_t *sfb_codebook, const int16_t *scale_factors,
                     const float *source_coefs, float *target_coefs) {
    if (!is_second_of_pair) return;
    walk_groups(info, window_groups, [&](int first, int end, int bands, int base) {
        for (int v = first; v < end; ++v) {
            const int16_t *tops = info.band_tops[v];
            const int line0 = window_first_line(info, v);
            // Intensity positions come from each window's own row.
            const int16_t *positions = scale_factors + window_first_row_entry(info, v);
            for (int b = 0; b < bands; ++b) {
                const uint8_t cb = sfb_codebook[base + b];
                if (cb != INTENSITY_HCB && cb != INTENSITY_HCB2) continue;
                const double direction = cb == INTENSITY_HCB ? 1.0 : -1.0;
                const float scale = float(direction * std::pow(0.5, 0.25 * positions[b]));
                for (int i = line0 + band_start(tops, b); i < line0 + tops[b]; ++i)
                    target_coefs[i] = scale * source_coefs[i];
            }
        }
    });
}
