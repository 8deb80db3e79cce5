// The records the channel element reader fills for the spectral tools: tns_data, ltp_data and the
// Main object type's prediction data, as read. The tools (inplug/tools/) apply them later in the
// frame; they include this header, never the other way round.
#pragma once

#include <cstdint>

// One channel's tns_data as read: up to three filters per window.
struct tns_filter {
    int32_t low_band; // may be negative: the filter then starts at line 0
    int32_t high_band;
    int32_t order;     // as transmitted: 0 to 31 (long) or 0 to 7 (short)
    int32_t direction; // 0 upward from the lowest line, 1 downward from the highest
    int16_t coef[32];  // transmitted coefficient indices, sign-extended
};

struct tns_window {
    int32_t n_filt;
    int32_t coef_res; // 3 or 4
    tns_filter filters[3];
};

struct tns_info {
    int32_t num_windows;
    tns_window windows[8];
};

// A frame's ltp_data as read with its ics_info: side data of that frame only.
struct ltp_side_data {
    int32_t ltp_data_present;
    int32_t ltp_lag;
    float ltp_coef;
    int32_t ltp_long_used[127];
};

constexpr int MAIN_PREDICTION_MAX_BANDS = 41; // the largest band limit

// Number of long-window bands with a predictor, by sampling-rate index (96 kHz first): the
// prediction_used flags read are those below min(max_sfb, limit).
inline constexpr uint8_t main_prediction_band_limits[12] = {33, 33, 38, 40, 40, 40,
                                                            41, 41, 37, 37, 37, 34};

// The limit of a sampling-rate index; an index without band tables (12 to 15) has none.
inline int main_prediction_band_limit(int sampling_index) {
    return sampling_index >= 0 && sampling_index < 12 ? main_prediction_band_limits[sampling_index]
                                                      : 0;
}

// The prediction data of one ics_info (one frame of a channel, or of both channels of a
// common-window pair).
struct main_prediction_data {
    uint8_t present;     // predictor_data_present
    uint8_t reset_group; // predictor_reset_group_number, 1 to 30; 0 when no reset was sent
    uint8_t band_count;  // prediction_used flags read: min(max_sfb, band limit)
    uint8_t used[MAIN_PREDICTION_MAX_BANDS]; // prediction_used, 0 from band_count on
};
