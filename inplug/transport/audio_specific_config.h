// AudioSpecificConfig, the stream configuration an MP4 file carries for its AAC track: object
// type, sampling rate, channel configuration (or a program configuration) and the HE-AAC
// (SBR / parametric stereo) signalling around an AAC core.
#pragma once

#include <cstddef>
#include <cstdint>

#include "audio_config.h"
#include "stream_headers.h"

constexpr size_t ASC_MAX_BYTES = 256;

struct asc_config {
    int32_t object_type;    // of the AAC core: 1 Main, 2 LC, 3 SSR, 4 LTP
    int32_t sampling_index; // band tables of the core rate, 0 to 11
    uint32_t sample_rate;   // core rate in Hz (an explicit frequency is kept as sent)
    int32_t channel_config; // 1 to 7, or 0 with the program configuration below
    bool has_pce;
    program_config pce;      // channel configuration 0
    uint32_t pce_bit;        // where the program_config_element starts in `bytes`
    bool he_aac;             // SBR signalled (decoded at twice the core rate)
    bool parametric_stereo;  // PS signalled as well
    uint32_t extension_rate; // the SBR output rate, when signalled
    bool explicit_hierarchy; // signalled by object type 5 or 29 (else by the sync extension)
    bool sync_extension;     // the sync extension was read: it says whether SBR is present
    bool depends_on_core_coder;
    uint8_t bytes[ASC_MAX_BYTES]; // the AudioSpecificConfig as sent
    uint32_t size;
    uint32_t bits_used; // bits of `bytes` the configuration took (where a LATM field follows it)
};

enum class asc_result { ok, unsupported, damaged };

// Parses `size` bytes of AudioSpecificConfig. unsupported: a stream the decoder cannot decode
// (960-sample frames, an object type other than an AAC core); damaged: truncated or reserved
// values. `why` receives a line saying which, for the user.
asc_result read_audio_specific_config(const uint8_t *data, size_t size, asc_config &cfg, char *why,
                                      size_t why_size);

// The band tables' sampling index for a frequency: its own index for the twelve rates with
// tables, otherwise the nearest by the standard's ranges.
int32_t sampling_index_for_rate(uint32_t rate);

// A short name for an object type ("AAC LC", "ER AAC LD", ...), or "" when it has none here.
const char *audio_object_type_name(int32_t object_type);

// What an AudioSpecificConfig says, as the stream's audio configuration (an MP4 track's or a LOAS
// stream's): object type, band tables, layout or program configuration, and how SBR and PS are
// signalled (a sync extension says whether SBR is present, either way; without one, only the
// stream's frames can tell). The bit rate is left as it is.
void audio_config_from_asc(const asc_config &a, audio_config &config);
