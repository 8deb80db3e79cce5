// Spectral data of one individual channel stream: codewords, signs, escapes, pulses, regrouping
// of short windows, inverse quantisation and scaling into 1024 coefficients.
#pragma once

#include <cstdint>

#include "bit_reader.h"
#include "syntax/window_info.h"

struct section_list {
    int32_t count;
    uint8_t codebook[130];
    uint8_t end_band[130]; // exclusive end, counted over the bands of all groups
};

struct pulse_info {
    int32_t pulse_data_present;
    int32_t number_pulse; // pulses minus one
    int32_t pulse_start_sfb;
    int32_t pulse_offset[4];
    int32_t pulse_amp[4];
};

// Fills the gain and power tables (they are also filled when the library loads).
void init_spectral_tables();

int unpack_index(int32_t *values, int index, int codebook_number); // answers the dimension
void read_sign_bits(bit_reader &br, int32_t *values, int count);
// Escape of codebook 11; answers false for a prefix of more than 8 ones (invalid data).
bool read_escape(bit_reader &br, int32_t &value);
float dequantize(int32_t q);
float scale_factor_gain(int sf);
// Adds the pulses of a long-window frame; answers false when a pulse falls outside the frame.
bool apply_pulses(int32_t *q, const pulse_info &pulses, const int16_t *long_band_tops,
                  int long_bands);
void deinterleave_short(const int32_t *source, int32_t *destination, const window_info &info);

// info is the channel's working copy after compute_group_layout. Answers 1, or 0 on invalid data
// (an escape or pulse out of range, a section beyond the layout, the reserved codebook 12).
// long_band_tops/long_bands: the long layout of the current rate (pulse positions).
int decode_spectral_data(bit_reader &br, const window_info &info, const section_list &sections,
                         const int16_t *scale_factors, const pulse_info &pulses,
                         const int16_t *long_band_tops, int long_bands, float *coefs);

// Reference for decode_spectral_data: the step-by-step form (linear codeword scan, unpack, signs,
// escapes, pulses, regrouping, inverse quantisation, then scaling), kept for the tests.
int decode_spectral_data_reference(bit_reader &br, const window_info &info,
                                   const section_list &sections, const int16_t *scale_factors,
                                   const pulse_info &pulses, const int16_t *long_band_tops,
                                   int long_bands, float *coefs);
