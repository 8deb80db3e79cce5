// Temporal noise shaping: all-pole filters over runs of spectral lines of a window.
#pragma once

#include <cstdint>

#include "channel_state.h"
#include "syntax/window_info.h"

int tns_band_limit(int sampling_index, int is_long);
int tns_order_limit(int profile, int is_long);

void tns_coefs_to_lpc(int order, int coef_res, const int16_t *coef, float *lpc);
void tns_run_filter(float *lines, int count, int step, const float *lpc, int order);

void tns_apply_window(float *lines, int max_sfb, const int16_t *band_tops, int is_long,
                      const tns_window &window, int sampling_index, int profile);

// True when some filter of the record would change a line (used to decide whether the spectrum
// after the tools equals the one the filterbank sees).
bool tns_changes_spectrum(const tns_info &tns, int max_sfb, const window_info &info,
                          int sampling_index, int profile);
