// Scale-factor band layouts per sampling-frequency index (entries 12 to 15 are empty).
#pragma once

#include <cstdint>

struct sampling_rate_row {
    int32_t rate_hz;
    int32_t long_bands;
    const int16_t *long_tops;   // end of each long band; the last is 1024
    int32_t short_bands;
    const int16_t *short_tops;  // end of each short band; the last is 128
};

extern const sampling_rate_row sampling_rate_table[16];
