/*
 * Parses the TNS filter parameters of each window from the bitstream, or marks every window as
 * having no filters when there is nothing to parse.
 */
#include "syntax/tool_data.h"

void read_tns_data(bit_reader &br, const window_info &info, tns_info &tns) {
    const bool is_short = info.is_long == 0;
    const int filt_bits = is_short ? 1 : 2;
    const int length_bits = is_short ? 4 : 6;
    const int order_bits = is_short ? 3 : 5;
    tns.num_windows = info.num_windows;
    // The fields are a few bits each: read through a window of the next bits.
    bit_window in;
    bit_window_start(in, br);
    for (int w = 0; w < info.num_windows; ++w) {
        tns_window &win = tns.windows[w];
        win.n_filt = int32_t(bit_window_read(in, br, filt_bits));
        if (win.n_filt) win.coef_res = int32_t(bit_window_read(in, br, 1)) + 3;
        // Filters are stacked downwards from the window's top band: each begins where the previous
        // one ended, so their order matters.
        int top = info.bands_per_window[w];
        for (int f = 0; f < win.n_filt; ++f) {
            tns_filter &flt = win.filters[f];
            flt.high_band = top;
            flt.low_band = top - int32_t(bit_window_read(in, br, length_bits));
            top = flt.low_band;
            flt.order = int32_t(bit_window_read(in, br, order_bits));
            // With order 0, direction and coef are not written and may hold stale values.
            if (flt.order) {
                flt.direction = int32_t(bit_window_read(in, br, 1));
                const int compress = int(bit_window_read(in, br, 1));
                // n is 2 to 4 bits. The xor and subtraction sign-extend: with n = 3, sign is 4,
                // and v = 6 gives 2 - 4 = -2.
                const int n = win.coef_res - compress;
                const int sign = 1 << (n - 1);
                for (int i = 0; i < flt.order; ++i) {
                    const int v = int(bit_window_read(in, br, n));
                    flt.coef[i] = int16_t((v ^ sign) - sign);
                }
            }
        }
    }
    bit_window_done(in, br);
}

// Zeroing n_filt suffices; the other fields keep their old contents.
void clear_tns_data(const window_info &info, tns_info &tns) {
    tns.num_windows = info.num_windows;
    for (int w = 0; w < info.num_windows; ++w) tns.windows[w].n_filt = 0;
}
