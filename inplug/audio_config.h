// What a stream's form says about its audio, before any raw data block: the facts that the
// decoding of every block depends on. Each stream form fills it (the ADTS header, the ADIF
// program configuration, or the defaults of a raw stream).
#pragma once

#include <cstdint>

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
    // False for a raw stream without a program configuration: it says nothing of its object
    // type, and is read as it always was (OBJECT_MAIN's order limit for temporal noise shaping,
    // long-term prediction's predictor data in ics_info).
    bool object_type_known;
    int32_t sampling_index; // 0 to 11
    // 0: the layout comes from the elements or from a program configuration.
    int32_t channel_configuration;
    int32_t bit_rate; // what the form says or shows; 0 when it does not
    // Program configurations the form carries before its first block (an ADIF header's),
    // applied by the decoder in their order.
    int32_t program_count;
    program_config programs[16];
};

// Whether ics_info carries the Main object type's prediction data and the frames run its
// predictors.
inline bool uses_main_prediction(const audio_config &c) {
    return c.object_type_known && c.object_type == OBJECT_MAIN;
}

// The object type whose ics_info syntax the element reader follows.
inline int32_t syntax_object_type(const audio_config &c) {
    return c.object_type_known ? c.object_type : OBJECT_LTP;
}
