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
    OBJECT_SBR = 5, // spectral band replication around a core
    OBJECT_PS = 29, // parametric stereo as well
};

// How the form signals spectral band replication: by an object type of 5 or 29 in front of the
// core's (hierarchical), by the sync extension after the core's configuration (backward
// compatible), or not at all, when only the stream's fill elements can tell (implicit).
enum class extension_signalling : uint8_t { implicit, hierarchical, backward_compatible };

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
    // What the form says of SBR and parametric stereo around the core (an MP4 track's
    // AudioSpecificConfig; the other forms say nothing, so their signalling is implicit).
    extension_signalling signalling;
    int32_t extension_object_type; // OBJECT_SBR or OBJECT_PS when signalled, else 0
    int32_t extension_rate;        // the SBR output rate in Hz, 0 when not given
    bool sbr_present;              // SBR signalled
    bool ps_present;               // parametric stereo signalled as well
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
