// What a stream's form says about its audio, before any raw data block: the facts that the
// decoding of every block depends on. Each stream form fills it (the ADTS header, the ADIF
// program configuration, or the defaults of a raw stream).
#pragma once

#include <cstdint>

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
    int32_t
        channel_configuration; // 0: the layout comes from the elements or a program configuration
};
