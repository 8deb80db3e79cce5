// Mid/side stereo of a common-window channel pair and the codebook adjustment of the second
// channel where the M/S mask meets intensity or noise bands.
#pragma once

#include <cstdint>

#include "syntax/window_info.h"

void adjust_pair_codebooks(const window_info &info, const uint8_t *window_groups, uint8_t *ms_used,
                           uint8_t *partner_codebooks);

// first = l + r, second = l - r in every flagged band (no scaling by one half).
void apply_mid_side(const window_info &info, const uint8_t *window_groups, const uint8_t *ms_used,
                    float *second_coefs, float *first_coefs);
