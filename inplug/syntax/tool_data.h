// Side data of the spectral tools carried inside channel elements: the M/S mask, tns_data,
// ltp_data, and pulse_data.
#pragma once

#include <cstdint>

#include "bit_reader.h"
#include "syntax/spectral_data.h"
#include "syntax/window_info.h"
#include "tools/ltp.h"
#include "tools/tns.h"

// Answers the value for ms_mask_present (0, 1 or 2; the reserved 3 reads as 1).
int read_ms_mask(bit_reader &br, const window_info &info, const uint8_t *window_groups, int max_sfb,
                 uint8_t *ms_used);

void read_tns_data(bit_reader &br, const window_info &info, tns_info &tns);
void clear_tns_data(const window_info &info, tns_info &tns);

// ltp_data of a long window: lag, coefficient, and a flag per band below min(max_sfb, 40).
void read_ltp_data(bit_reader &br, int max_sfb, ltp_side_data &ltp);

// Fails when the pulses would fall outside the long bands.
int read_pulse_data(bit_reader &br, pulse_info &pulses, int long_bands);

extern const double ltp_coef_table[8];
