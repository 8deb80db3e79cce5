// What a stream's form says about its audio, before any raw data block: the facts that the
// decoding of every block depends on. Each stream form fills it (the ADTS header, the ADIF
// program configuration, or the defaults of a raw stream).
#pragma once

#include <cstdint>

#include "stream_headers.h"

#include "stream_headers.h"

// Audio object types (an ADTS or program-configuration profile plus one).
enum : int32_t {
    OBJECT_MAIN = 1,
    OBJECT_LC = 2,
    OBJECT_SSR = 3,
    OBJECT_LTP = 4,
};

struct audio_config {
    int32_t object_type;
    int32_t sampling_index; // 0 to 11
    // 0: the layout comes from the elements or from a program configuration.
    int32_t channel_configuration;
    int32_t bit_rate; // what the form says or shows; 0 when it does not
    // Program configurations the form carries before its first block (an ADIF header's),
    // applied by the decoder in their order.
    int32_t program_count;
    program_config programs[16];
};
