// Single channel, channel pair and low-frequency-effects elements: the element's header (tag,
// common window), then shared side information, M/S mask, and one individual channel stream per
// channel. The reader reports what the element is; the caller decides where its channels go.
#pragma once

#include <cstdint>

#include "bit_reader.h"
#include "common/vector_forms.h"
#include "syntax/side_info.h"
#include "syntax/tool_records.h"
#include "syntax/window_info.h"

struct element_header {
    int32_t id; // ELEMENT_SCE, ELEMENT_CPE or ELEMENT_LFE of the element ids (0, 1, 3)
    int32_t tag;
    int32_t common_window; // pairs only
    int32_t channels;      // 1 or 2
};

// Where one channel of an element is read into. The two channels of a common-window pair share
// one side_info.
struct channel_target {
    side_info *side;
    uint8_t *sfb_codebook;
    int16_t *scale_factors;
    float *spectral_coefs;
    tns_info *tns;
    ltp_side_data *ltp;
    uint32_t *codebooks_read; // bit c set when a section of codebook c was read (0 to 15)
};

// Reads element_instance_tag, and common_window of a pair. Answers 0, or -1 for an id that is not
// a channel element.
int read_element_header(bit_reader &br, int element_id, element_header &h);

// Reads the rest of the element into targets[0] (and targets[1] for a pair), for a stream of the
// given object type (audio_config.h). Answers 0 on
// success, -1 when the element cannot be decoded (invalid data, or a stream feature that is not
// supported, for which a line is written to standard output). Eight-short channels regroup the
// layouts' working copy (band_layouts::grouped).
int read_channel_element(bit_reader &br, const element_header &h, const channel_target *targets,
                         band_layouts &layouts, int object_type);

// Each band's codebook from the first `count` (at least 1) sections of a list that
// read_section_data gave: 128 entries, zero past the last section. Answers the codebooks used,
// bit c for codebook c.
uint32_t fill_band_codebooks(const section_list &sections, int count, uint8_t *sfb_codebook);
// fill_band_codebooks with the form of one vector level (fill_band_codebooks: the chosen level's).
uint32_t fill_band_codebooks_at(vector_level level, const section_list &sections, int count,
                                uint8_t *sfb_codebook);
// The same band after band: the plain form the fast one is tested against.
void fill_band_codebooks_reference(const section_list &sections, int count, uint8_t *sfb_codebook);

// Reads one individual channel stream; answers 1, or 0 on failure. In a common-window pair
// (common_window set) an eight-short channel finds layouts.grouped regrouped already.
int read_channel_stream(bit_reader &br, int common_window, const channel_target &t,
                        band_layouts &layouts, int object_type);
