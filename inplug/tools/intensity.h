// Intensity stereo: the second channel of a pair takes its codebook 14/15 bands from the first.
#pragma once

#include <cstdint>

#include "syntax/window_info.h"

// Called for every slot; does something only when is_second_of_pair.
void apply_intensity(bool is_second_of_pair, const window_info &info, const uint8_t *window_groups,
                     const uint8_t *sfb_codebook, const int16_t *scale_factors,
                     const float *source_coefs, float *target_coefs);

// The same band after band with a test per band and the scale from its expression: the plain
// form the fast one is tested against.
void apply_intensity_reference(bool is_second_of_pair, const window_info &info,
                               const uint8_t *window_groups, const uint8_t *sfb_codebook,
                               const int16_t *scale_factors, const float *source_coefs,
                               float *target_coefs);
