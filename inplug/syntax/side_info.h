// Side information of an individual channel stream: ics_info with window grouping, section data
// and scale factors. Readers answer 1 (or a count) on success and 0 on invalid data.
#pragma once

#include <cstdint>

#include "bit_reader.h"
#include "channel_state.h"
#include "syntax/spectral_data.h"
#include "syntax/window_info.h"

// ics_info into `side`. ltp_first/ltp_second receive the long-term prediction data of the first
// and (common-window pairs only, else null) the second channel. Fails when max_sfb exceeds the
// layout's band count.
int read_ics_info(bit_reader &br, const band_layouts &layouts, side_info &side,
                  ltp_state &ltp_first, ltp_state *ltp_second);

void read_window_grouping(bit_reader &br, const window_info &info, uint8_t *window_groups);

// Answers the number of sections, or 0 when the section data is invalid.
int read_section_data(bit_reader &br, section_list &sections, int section_bits, int total_bands,
                      int bands_per_group, int max_sfb);

int read_scale_factors(bit_reader &br, const window_info &info, const section_list &sections,
                       int global_gain, int16_t *scale_factors);
// Reference for read_scale_factors: band by band, one codeword at a time through the bit
// reader, kept for the tests.
int read_scale_factors_reference(bit_reader &br, const window_info &info,
                                 const section_list &sections, int global_gain,
                                 int16_t *scale_factors);
