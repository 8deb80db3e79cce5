// The group walk shared by the stereo and noise tools: visits the window groups of a frame in
// order, giving each group's first and end window, its band count and the offset of its entries
// in the per-group arrays (sfb_codebook, ms_used, pair noise seeds).
#pragma once

#include <cstdint>

#include "syntax/window_info.h"

// Line range of band b in a window (counted from the window's first line).
inline int band_start(const int16_t *tops, int b) {
    return b > 0 ? tops[b - 1] : 0;
}

// visit(first_window, end_window, band_count, group_base). A malformed window_groups list (an
// end that does not advance or passes num_windows) is clamped so the walk always ends.
template <class Visit>
inline void walk_groups(const window_info &info, const uint8_t *window_groups, Visit &&visit) {
    int w = 0;
    int base = 0;
    for (int g = 0; g < 8 && w < info.num_windows; ++g) {
        int e = window_groups[g];
        if (e <= w) e = w + 1;
        if (e > info.num_windows) e = info.num_windows;
        const int bands = info.bands_per_window[w];
        visit(w, e, bands, base);
        base += bands;
        w = e;
    }
}

// First line of window v: the bins of the windows before it.
inline int window_first_line(const window_info &info, int v) {
    int line = 0;
    for (int i = 0; i < v; ++i) line += info.bins_per_window[i];
    return line;
}

// First entry of window v's row in scale_factors: the bands of the windows before it.
inline int window_first_row_entry(const window_info &info, int v) {
    int entry = 0;
    for (int i = 0; i < v; ++i) entry += info.bands_per_window[i];
    return entry;
}
