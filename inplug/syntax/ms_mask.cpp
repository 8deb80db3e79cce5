#include "syntax/tool_data.h"

int read_ms_mask(bit_reader &br, const window_info &info, const uint8_t *window_groups, int max_sfb,
                 uint8_t *ms_used) {
    int mask = int(read_bits(br, 2));
    if (mask == 0) return 0;
    int w = 0;
    int g = 0;
    uint8_t *entry = ms_used;
    while (w < info.num_windows && g < 8) {
        const int bands = info.bands_per_window[w];
        if (mask == 2) {
            for (int b = 0; b < bands; ++b) entry[b] = 1;
        } else {
            // max_sfb never exceeds the band count (checked with ics_info), at most 51, so one
            // window load (57 bits or more) holds the group's flags.
            bit_window in;
            bit_window_start(in, br);
            const int flags = max_sfb < 57 ? max_sfb : 57;
            for (int b = 0; b < flags; ++b) entry[b] = uint8_t((in.bits >> (63 - b)) & 1);
            skip_bits(br, uint64_t(flags));
            for (int b = max_sfb; b < bands; ++b) entry[b] = 0;
        }
        entry += bands;
        w = window_groups[g++];
    }
    return mask == 2 ? 2 : 1;
}
