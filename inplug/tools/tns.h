// Temporal noise shaping: all-pole filters over runs of spectral lines of a window.
#pragma once

#include <cstdint>

#include "common/cpu_features.h"
#include "syntax/window_info.h"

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

int tns_band_limit(int sampling_index, int is_long);
int tns_order_limit(int object_type, int is_long);

void tns_coefs_to_lpc(int order, int coef_res, const int16_t *coef, float *lpc);
void tns_run_filter(float *lines, int count, int step, const float *lpc, int order);
// tns_run_filter with the forms of one vector level (tns_run_filter: the chosen level's).
void tns_run_filter_at(vector_level level, float *lines, int count, int step, const float *lpc,
                       int order);

void tns_apply_window(float *lines, int max_sfb, const int16_t *band_tops, int is_long,
                      const tns_window &window, int sampling_index, int object_type);

// True when some filter of the record would change a line (used to decide whether the spectrum
// after the tools equals the one the filterbank sees).
bool tns_changes_spectrum(const tns_info &tns, int max_sfb, const window_info &info,
                          int sampling_index, int object_type);
