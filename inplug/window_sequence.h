// The window sequence of a frame (the 2-bit window_sequence of ics_info): shared by the syntax
// readers, the spectral tools and the filterbank, so it belongs to none of them.
#pragma once

#include <cstdint>

enum window_sequence_id : uint8_t {
    ONLY_LONG_SEQUENCE = 0,
    LONG_START_SEQUENCE = 1,
    EIGHT_SHORT_SEQUENCE = 2,
    LONG_STOP_SEQUENCE = 3,
};
