// What a band's entry in sfb_codebook means beyond the spectrum codebooks 1 to 11: written by
// the section reader, changed by the pair's codebook adjustment, read by the spectral tools.
#pragma once

#include <cstdint>

enum : uint8_t {
    ZERO_HCB = 0,
    ESC_HCB = 11,
    RESERVED_HCB = 12,
    NOISE_HCB = 13,
    INTENSITY_HCB2 = 14,    // direction -1
    INTENSITY_HCB = 15,     // direction +1
    NOISE_HCB_PAIRED = 113, // noise taken from the pair's first channel
};
