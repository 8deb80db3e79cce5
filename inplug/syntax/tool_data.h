// Side data of the spectral tools carried inside channel elements: the M/S mask, tns_data,
// ltp_data, and pulse_data.
#pragma once

#include <cstdint>

#include "bit_reader.h"
#include "syntax/spectral_data.h"
#include "syntax/tool_records.h"
#include "syntax/window_info.h"

// Answers the value for ms_mask_present (0, 1 or 2; the reserved 3 reads as 1). ms_used has at
// least 512 entries; entries past the frame's bands may be written (as zero or one).
int read_ms_mask(bit_reader &br, const window_info &info, const uint8_t *window_groups, int max_sfb,
                 uint8_t *ms_used);
// One group's flags from the stream's next bits (MSB first): entry b (0 to 63) is bit b below
// max_sfb (at most 57), zero from there on. All 64 entries are written.
void ms_flags_from_bits(uint64_t bits, int max_sfb, uint8_t *entry);
// The same band after band: the plain form the fast one is tested against.
void ms_flags_from_bits_reference(uint64_t bits, int max_sfb, uint8_t *entry);

void read_tns_data(bit_reader &br, const window_info &info, tns_info &tns);
void clear_tns_data(const window_info &info, tns_info &tns);

// ltp_data of a long window: lag, coefficient, and a flag per band below min(max_sfb, 40).
void read_ltp_data(bit_reader &br, int max_sfb, ltp_side_data &ltp);

// Fails when the pulses would fall outside the long bands.
int read_pulse_data(bit_reader &br, pulse_info &pulses, int long_bands);

extern const double ltp_coef_table[8];
