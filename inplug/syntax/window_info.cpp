/*
 * Turns a row of the sampling-rate table into the long and eight-short layouts, and regroups the
 * short one by a frame's window groups. build_window_info has to run first: it fills both layouts
 * and copies the short one into grouped. Regrouping then rewrites only the group fields and
 * frame_band_tops. Group lists hold exclusive window ends and are read up to the first end that
 * reaches the window count.
 */
#include "syntax/window_info.h"

#include "syntax/band_tables.h"

namespace {

// Needs the window count, bin count, band counts and band_tops set beforehand. Each top is shifted
// by the bins of the earlier windows: with 1024 bins in 8 windows, a top of 4 in window 2 becomes
// 2 * 128 + 4 = 260.
void fill_frame_tops(window_info &w) {
    int k = 0;
    int base = 0;
    w.total_bands = 0;
    for (int win = 0; win < w.num_windows; ++win) {
        w.bins_per_window[win] = w.num_bins / w.num_windows;
        w.total_bands += w.bands_per_window[win];
        for (int b = 0; b < w.bands_per_window[win]; ++b)
            w.frame_band_tops[k++] = int16_t(w.band_tops[win][b] + base);
        base += w.bins_per_window[win];
    }
}

} // namespace

void build_window_info(band_layouts &layouts, int sampling_index) {
    const sampling_rate_row &row = sampling_rate_table[sampling_index & 15];
    layouts.sampling_index = sampling_index;

    window_info &l = layouts.long_info;
    l = window_info{};
    l.is_long = 1;
    l.num_windows = 1;
    l.num_bins = 1024;
    l.bands_per_window[0] = row.long_bands;
    l.section_bits[0] = 5;
    l.band_tops[0] = row.long_tops;
    l.short_band_widths = nullptr;
    l.num_groups = 1;
    l.group_lengths[0] = 1;
    fill_frame_tops(l);

    window_info &s = layouts.short_info;
    s = window_info{};
    s.is_long = 0;
    s.num_windows = 8;
    s.num_bins = 1024;
    for (int w = 0; w < 8; ++w) {
        s.bands_per_window[w] = row.short_bands;
        s.section_bits[w] = 3;
        s.band_tops[w] = row.short_tops;
    }
    for (int b = 0; b < row.short_bands; ++b)
        layouts.short_widths[b] = int16_t(row.short_tops[b] - (b ? row.short_tops[b - 1] : 0));
    // Points into this band_layouts object, so a copy of the whole structure would still refer to
    // the original's widths.
    s.short_band_widths = layouts.short_widths;
    s.num_groups = 8;
    for (int w = 0; w < 8; ++w) s.group_lengths[w] = 1;
    fill_frame_tops(s);
    layouts.grouped = s;
}

void compute_group_layout_reference(window_info &info, const uint8_t *window_groups) {
    if (info.is_long) return;
    int prev = 0;
    int g = 0;
    while (g < 8) {
        int end = window_groups[g];
        info.group_lengths[g] = int16_t(end - prev);
        prev = end;
        ++g;
        if (end >= 8) break;
    }
    info.num_groups = g;
    int s = 0;
    int k = 0;
    for (int grp = 0; grp < info.num_groups; ++grp)
        for (int b = 0; b < info.bands_per_window[grp]; ++b) {
            s += info.group_lengths[grp] * info.short_band_widths[b];
            info.frame_band_tops[k++] = int16_t(s);
        }
}

void compute_group_layout(window_info &info, const uint8_t *window_groups) {
    if (info.is_long) return;
    // A group's band tops are its start plus its length times the window's own tops: no sum
    // carried from band to band.
    const int bands = info.bands_per_window[0];
    const int16_t *tops = info.band_tops[0];
    const int window_top = bands > 0 ? tops[bands - 1] : 0;
    int prev = 0, g = 0, base = 0, k = 0;
    while (g < 8) {
        const int end = window_groups[g];
        const int len = end - prev;
        info.group_lengths[g] = int16_t(len);
        // With ends 3 and 8 and window tops 4, 8 up to 128, the first group gets 12, 24 up to 384,
        // and the second begins with 384 + 5 * 4 = 404.
        for (int b = 0; b < bands; ++b) info.frame_band_tops[k + b] = int16_t(base + len * tops[b]);
        k += bands;
        base += len * window_top;
        prev = end;
        ++g;
        if (end >= 8) break;
    }
    info.num_groups = g;
}

int count_window_groups(const window_info &info, const uint8_t *window_groups) {
    int n = 0;
    while (n < 8) {
        // The entry that ends the list is counted too, so ends 3 and 8 give 2.
        if (window_groups[n++] >= info.num_windows) break;
    }
    return n;
}
