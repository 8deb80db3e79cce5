// Backward-adaptive prediction of the Main object type: a second-order lattice LMS predictor per
// spectral line below the rate's band limit, adapted from the channel's own reconstructed
// spectra. Its state and its predicted value are kept to 16-bit floats (sign, exponent and seven
// mantissa bits) at fixed points, so every decoder reaches the same values.
#pragma once

#include <bit>
#include <cstdint>

#include "common/vector_forms.h"
#include "syntax/tool_records.h"

constexpr int MAIN_PREDICTION_LINES = 1024; // state for every line of a long window

// One channel's predictors, across frames: per line the two lattice outputs of the last frame
// (r0, r1), and the smoothed correlations and energies of the two stages.
struct main_prediction_state {
    float r0[MAIN_PREDICTION_LINES];
    float r1[MAIN_PREDICTION_LINES];
    float cor0[MAIN_PREDICTION_LINES];
    float cor1[MAIN_PREDICTION_LINES];
    float var0[MAIN_PREDICTION_LINES];
    float var1[MAIN_PREDICTION_LINES];
};

// The two 16-bit float forms, on the upper half of the single-precision bits: cut off (the
// predictor state), and rounded to nearest with ties away from zero (the predicted value and the
// coefficient quotients). Adding half of the lowest kept bit to the magnitude bits carries into
// the exponent where it must.
inline float prediction_truncate(float v) {
    return std::bit_cast<float>(std::bit_cast<uint32_t>(v) & 0xFFFF0000u);
}
inline float prediction_round(float v) {
    return std::bit_cast<float>((std::bit_cast<uint32_t>(v) + 0x8000u) & 0xFFFF0000u);
}

// Every predictor to its starting state (no correlation, unit energy).
void reset_main_prediction(main_prediction_state &state);
// Lines [first, end).
void reset_main_prediction_lines(main_prediction_state &state, int first, int end);
// Reset group n (1 to 30): lines n - 1, n - 1 + 30, n - 1 + 60, ...
void reset_main_prediction_group(main_prediction_state &state, int group);

// One predictor step of line i: answers the predicted value and adapts the predictor to the
// line's reconstructed value (the dequantised value, plus the prediction where `add` is set),
// which it leaves in *coef.
float main_predict_line(main_prediction_state &state, int i, float *coef, bool add);

// main_predict_line for lines 0 to end - 1 at once, adding the prediction where add[i] is set:
// the same values, computed several lines at a time.
void main_predict_lines(main_prediction_state &state, int end, const int32_t *add, float *coefs);
// The form of one vector level (a level not built in gives the one below it); main_predict_lines
// runs the chosen level's (cpu_features().chosen).
using main_predict_lines_fn = void (*)(main_prediction_state &state, int end, const int32_t *add,
                                       float *coefs);
main_predict_lines_fn main_predict_lines_at(vector_level level);

// One frame of one channel, on its dequantised spectrum (after M/S, before intensity). A long
// frame runs every predictor of the bands below limit_bands (long_band_tops: the long layout's
// band ends), adds the prediction to the bands whose prediction_used is set, resets the
// predictors of noise bands (sfb_codebook 13 or 113) and then the reset group. An eight-short
// frame resets every predictor and changes nothing else.
void apply_main_prediction(main_prediction_state &state, const main_prediction_data &data,
                           bool eight_short, const int16_t *long_band_tops, int limit_bands,
                           const uint8_t *sfb_codebook, float *coefs);
