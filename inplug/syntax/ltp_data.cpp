/*
 * Reads one channel's long-term prediction fields in stream order: lag, coefficient index, then
 * one flag per band.
 */
#include "syntax/tool_data.h"

const double ltp_coef_table[8] = {0.570829, 0.696616, 0.813004, 0.911304,
                                  0.984900, 1.067894, 1.194601, 1.369533};

void read_ltp_data(bit_reader &br, int max_sfb, ltp_side_data &ltp) {
    ltp.ltp_lag = int32_t(read_bits(br, 11));
    ltp.ltp_coef = float(ltp_coef_table[read_bits(br, 3)]);
    // Only the first 40 long bands can be predicted.
    const int n = max_sfb < 40 ? max_sfb : 40;
    for (int b = 0; b < n; ++b) ltp.ltp_long_used[b] = int32_t(read_bits(br, 1));
    // No bits are read for these bands; clearing them drops flags of an earlier frame.
    for (int b = n; b < 127; ++b) ltp.ltp_long_used[b] = 0;
}
