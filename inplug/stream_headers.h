// Stream forms and their headers: ADIF (one header at the start), ADTS (a header before every
// frame, in the current 56-bit layout or the older 58-bit layout with the emphasis field) and
// raw (raw data blocks only); and the program config element.
#pragma once

#include <cstdint>

#include "bit_reader.h"

// The stream forms (transport/): mp4 is the container form, read by its own reader; an MPEG
// transport stream carries ADTS or LOAS inside.
enum class stream_mode : int { adif, adts, raw, mp4, loas, mpeg_ts };

struct element_list {
    int32_t count;
    int32_t flag[16]; // is_cpe, or is_ind_sw for coupling elements
    int32_t tag[16];
};

struct program_config {
    int32_t tag; // element_instance_tag
    int32_t profile;
    int32_t sampling_index;
    element_list front, side, back, lfe, assoc, coupling;
    int32_t mono_mixdown_present, mono_mixdown_element;
    int32_t stereo_mixdown_present, stereo_mixdown_element;
    int32_t matrix_mixdown_present, matrix_mixdown_idx, pseudo_surround_enable;
    char comment[256];
    int32_t buffer_fullness; // ADIF only
};

struct adif_header {
    int32_t copyright_id_present;
    int32_t bitstream_type; // 0 constant rate
    int32_t bitrate;
    int32_t num_program_config_elements; // as transmitted (the count is this + 1)
};

struct adts_header {
    int32_t id, layer, protection_absent, profile, sampling_index, private_bit;
    int32_t channel_configuration, original_copy, home, emphasis;
    int32_t copyright_bit, copyright_start, frame_length, buffer_fullness, raw_blocks;
};

constexpr int ADTS_LAYOUT_CURRENT = 56;
constexpr int ADTS_LAYOUT_EMPHASIS = 58;

extern const int32_t sampling_rates[12];

// The form of a stream from its first four bytes.
stream_mode detect_stream_mode(const uint8_t first[4]);

// Reads a program_config_element (from element_instance_tag on) into `pce`; answers its tag.
int read_program_config(bit_reader &br, program_config &pce);

// Reads the fixed ADIF fields up to num_program_config_elements.
void read_adif_fixed(bit_reader &br, adif_header &h);

// Reads an ADTS header of the given layout; answers false when the sync word is missing.
bool read_adts_header(bit_reader &br, int layout_bits, adts_header &h);
// The fields after the sync word.
void read_adts_fields(bit_reader &br, int layout_bits, adts_header &h);

// The ADTS header at `data` in the given layout, without a reader: false unless it starts with a
// sync word and every field is usable (layer 0, a sampling index with tables, a frame length
// that holds the header).
bool peek_adts_header(const uint8_t *data, size_t size, int layout_bits, adts_header &h);
