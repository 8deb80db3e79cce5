// Side information of an individual channel stream: ics_info with window grouping, section data
// and scale factors. Readers answer 1 (or a count) on success and 0 on invalid data.
#pragma once

#include <cstdint>

#include "bit_reader.h"
#include "syntax/spectral_data.h"
#include "syntax/tool_records.h"
#include "syntax/window_info.h"

// Side information of one info index (ics_info and the M/S mask).
struct side_info {
    uint8_t window_sequence;
    uint8_t window_shape[2]; // [0]: the shape read with ics_info
    uint8_t max_sfb;
    uint8_t ms_mask_present; // 0, 1 or 2
    uint8_t window_groups[32];
    uint8_t ms_used[512];            // per window group and band, group after group
    main_prediction_data prediction; // Main object type: read with ics_info, this frame's only
};

// ics_info into `side`; the stream's object type (audio_config.h) decides what follows
// predictor_data_present. Main: the prediction data, into side.prediction. Every other type:
// ltp_first/ltp_second receive the long-term prediction data of the first and (common-window
// pairs only, else null) the second channel. Fails when max_sfb exceeds the layout's band count
// or the prediction data is invalid.
int read_ics_info(bit_reader &br, const band_layouts &layouts, int object_type, side_info &side,
                  ltp_side_data &ltp_first, ltp_side_data *ltp_second);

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
