// The bands that backward-adaptive prediction (Main object type) covers, per sampling-rate index.
#pragma once

#include <cstdint>

// Number of long-window bands with a predictor, by sampling-rate index (96 kHz first).
inline constexpr uint8_t main_prediction_band_limits[12] = {33, 33, 38, 40, 40, 40,
                                                            41, 41, 37, 37, 37, 34};

// The limit of a sampling-rate index; an index without band tables (12 to 15) has none.
inline int main_prediction_band_limit(int sampling_index) {
    return sampling_index >= 0 && sampling_index < 12 ? main_prediction_band_limits[sampling_index]
                                                      : 0;
}
