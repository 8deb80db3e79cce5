// Mid/side stereo of a common-window channel pair and the codebook adjustment of the second
// channel where the M/S mask meets intensity or noise bands.
#pragma once

#include <cstdint>

#include "common/vector_forms.h"

#include "syntax/window_info.h"

// ms_used and partner_codebooks have at least 128 entries; those past the frame's bands are left
// as they are.
void adjust_pair_codebooks(const window_info &info, const uint8_t *window_groups, uint8_t *ms_used,
                           uint8_t *partner_codebooks);
// The same band after band through a table: the plain form the fast one is tested against.
void adjust_pair_codebooks_reference(const window_info &info, const uint8_t *window_groups,
                                     uint8_t *ms_used, uint8_t *partner_codebooks);

// first = l + r, second = l - r in every flagged band (no scaling by one half). ms_used has at
// least 128 entries (those past the frame's bands are ignored).
void apply_mid_side(const window_info &info, const uint8_t *window_groups, const uint8_t *ms_used,
                    float *second_coefs, float *first_coefs);
// apply_mid_side with the forms of one vector level (apply_mid_side: the chosen level's).
void apply_mid_side_at(vector_level level, const window_info &info, const uint8_t *window_groups,
                       const uint8_t *ms_used, float *second_coefs, float *first_coefs);
// The same band after band with a test per band: the plain form the fast one is tested against.
void apply_mid_side_reference(const window_info &info, const uint8_t *window_groups,
                              const uint8_t *ms_used, float *second_coefs, float *first_coefs);
