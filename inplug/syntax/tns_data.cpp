#include "syntax/tool_data.h"

void read_tns_data(bit_reader &br, const window_info &info, tns_info &tns) {
    const bool is_short = info.is_long == 0;
    const int filt_bits = is_short ? 1 : 2;
    const int length_bits = is_short ? 4 : 6;
    const int order_bits = is_short ? 3 : 5;
    tns.num_windows = info.num_windows;
    for (int w = 0; w < info.num_windows; ++w) {
        tns_window &win = tns.windows[w];
        win.n_filt = int32_t(read_bits(br, filt_bits));
        if (win.n_filt) win.coef_res = int32_t(read_bits(br, 1)) + 3;
        int top = info.bands_per_window[w];
        for (int f = 0; f < win.n_filt; ++f) {
            tns_filter &flt = win.filters[f];
            flt.high_band = top;
            flt.low_band = top - int32_t(read_bits(br, length_bits));
            top = flt.low_band;
            flt.order = int32_t(read_bits(br, order_bits));
            if (flt.order) {
                flt.direction = int32_t(read_bits(br, 1));
                int compress = int(read_bits(br, 1));
                int n = win.coef_res - compress;
                for (int i = 0; i < flt.order; ++i) {
                    int v = int(read_bits(br, n));
                    flt.coef[i] = int16_t((v & (1 << (n - 1))) ? v - (1 << n) : v);
                }
            }
        }
    }
}

void clear_tns_data(const window_info &info, tns_info &tns) {
    tns.num_windows = info.num_windows;
    for (int w = 0; w < info.num_windows; ++w) tns.windows[w].n_filt = 0;
}
