// Band and window layouts of a frame: the long layout and the eight-short layout built from one
// row of the sampling-rate table, and the per-frame regrouping of short windows.
#pragma once

#include <cstdint>

#include "window_sequence.h"

struct window_info {
    int32_t is_long;
    int32_t num_windows;
    int32_t num_bins;
    int32_t total_bands;
    int32_t bins_per_window[8];
    int32_t bands_per_window[8];
    int32_t section_bits[8];
    const int16_t *band_tops[8];
    const int16_t *short_band_widths; // short layout only
    int16_t frame_band_tops[200];
    int32_t num_groups;
    int16_t group_lengths[8];
};

// The two process-wide layouts of the current sampling-rate index.
struct band_layouts {
    int32_t sampling_index;
    window_info long_info;
    window_info short_info;
    int16_t short_widths[16];
    // The short layout regrouped by the window groups of the eight-short channel being read: the
    // channel readers' working copy, kept here so that a frame regroups it without copying the
    // layout (only the grouping fields change).
    window_info grouped;
};

// Builds both layouts from row `sampling_index` of the sampling-rate table (0 to 11).
void build_window_info(band_layouts &layouts, int sampling_index);

// The layout of a 2-bit window sequence: eight short gives the short layout, the rest the long.
inline const window_info &window_info_for(const band_layouts &layouts, int window_sequence) {
    return window_sequence == EIGHT_SHORT_SEQUENCE ? layouts.short_info : layouts.long_info;
}

// Regroups a working copy of the short layout by the frame's window groups (exclusive ends,
// ascending, the last 8); does nothing for the long layout. Sets num_groups, the group lengths
// below it and the frame's band tops.
void compute_group_layout(window_info &info, const uint8_t *window_groups);
// The same with the tops summed band after band: the plain form the fast one is tested against.
void compute_group_layout_reference(window_info &info, const uint8_t *window_groups);

// Number of window groups in a window_groups list (entries up to the first that reaches
// num_windows).
int count_window_groups(const window_info &info, const uint8_t *window_groups);
