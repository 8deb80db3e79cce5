#include "intensity.h"

#include <cmath>

#include "group_walk.h"
#include "syntax/codebook_ids.h"

namespace {

float intensity_scale_computed(int position) {
    return float(std::pow(0.5, 0.25 * position));
}

// 0.5^(position/4) for the positions streams use, each the same float the expression gives (a
// direction of -1 negates it exactly).
constexpr int POSITION_LOW = -512, POSITION_COUNT = 1024;

struct intensity_scale_table {
    float scale[POSITION_COUNT];
    intensity_scale_table() : scale{} {
        for (int i = 0; i < POSITION_COUNT; ++i)
            scale[i] = intensity_scale_computed(POSITION_LOW + i);
    }
};

const intensity_scale_table intensity_scales;

// The unsigned subtraction turns positions below -512 into huge indices, so one comparison checks
// both ends: -512 gives index 0, 511 gives 1023, and anything outside is computed. Position 4
// yields 0.5, position -4 yields 2.
float intensity_scale(int position) {
    const unsigned i = unsigned(position - POSITION_LOW);
    return i < unsigned(POSITION_COUNT) ? intensity_scales.scale[i]
                                        : intensity_scale_computed(position);
}

// The intensity bands (14 and 15) among the 128 entries of sfb_codebook, sixteen at a time where
// the build has SSE2 (intensity has one form, for every level).
band_bits intensity_bands(const uint8_t *sfb_codebook) {
    return bands_with_codebooks<true>(sfb_codebook, INTENSITY_HCB, INTENSITY_HCB2);
}

} // namespace

void apply_intensity(bool is_second_of_pair, const window_info &info, const uint8_t *window_groups,
                     const uint8_t *sfb_codebook, const int16_t *scale_factors,
                     const float *source_coefs, float *target_coefs) {
    if (!is_second_of_pair) return;
    // Only the marked bands are visited: most frames have none, and a test per band missed
    // wherever intensity and other bands alternate.
    const band_bits marked = intensity_bands(sfb_codebook);
    if (!any_band(marked)) return;
    walk_groups(info, window_groups, [&](int first, int end, int bands, int base) {
        for (int v = first; v < end; ++v) {
            const int16_t *tops = info.band_tops[v];
            const int line0 = window_first_line(info, v);
            // Intensity positions come from each window's own row.
            const int16_t *positions = scale_factors + window_first_row_entry(info, v);
            // Marks are per group but positions are per window: in a group with base 15, entry 17
            // is band 2 of each of its windows, scaled by that window's own position.
            for_each_marked_band(marked, base, base + bands, [&](int e) {
                const int b = e - base;
                const float magnitude = intensity_scale(positions[b]);
                const float scale = sfb_codebook[e] == INTENSITY_HCB ? magnitude : -magnitude;
                // Overwrites the target lines instead of adding to them; unmarked bands keep their
                // contents.
                for (int i = line0 + band_start(tops, b); i < line0 + tops[b]; ++i)
                    target_coefs[i] = scale * source_coefs[i];
            });
        }
    });
}

void apply_intensity_reference(bool is_second_of_pair, const window_info &info,
                               const uint8_t *window_groups, const uint8_t *sfb_codebook,
                               const int16_t *scale_factors, const float *source_coefs,
                               float *target_coefs) {
    if (!is_second_of_pair) return;
    walk_groups(info, window_groups, [&](int first, int end, int bands, int base) {
        for (int v = first; v < end; ++v) {
            const int16_t *tops = info.band_tops[v];
            const int line0 = window_first_line(info, v);
            const int16_t *positions = scale_factors + window_first_row_entry(info, v);
            for (int b = 0; b < bands; ++b) {
                const uint8_t cb = sfb_codebook[base + b];
                if (cb != INTENSITY_HCB && cb != INTENSITY_HCB2) continue;
                const double direction = cb == INTENSITY_HCB ? 1.0 : -1.0;
                // The sign goes in before the rounding to float, which treats both signs alike, so
                // this equals the negated table value of the fast form.
                const float scale = float(direction * std::pow(0.5, 0.25 * positions[b]));
                for (int i = line0 + band_start(tops, b); i < line0 + tops[b]; ++i)
                    target_coefs[i] = scale * source_coefs[i];
            }
        }
    });
}
