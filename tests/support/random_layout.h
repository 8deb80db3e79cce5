// Random window layouts for the randomised comparisons of fast and plain forms.
#pragma once

#include <cstdint>

#include "syntax/window_info.h"

// Builds `layouts` for a random sampling rate and answers its long window or, as often, its eight
// short windows in a random grouping; groups receives the group ends (window_groups).
template <class Rng>
window_info random_window_info(Rng &rng, band_layouts &layouts, uint8_t *groups) {
    build_window_info(layouts, int(rng() % 12));
    if (rng() % 2) {
        groups[0] = 1;
        return layouts.long_info;
    }
    int n = 0;
    const uint32_t grouping = rng() & 127;
    for (int i = 1; i < 8; ++i)
        if (!((grouping >> (7 - i)) & 1)) groups[n++] = uint8_t(i);
    groups[n] = 8;
    window_info info = layouts.short_info;
    compute_group_layout(info, groups);
    return info;
}
