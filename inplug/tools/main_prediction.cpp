#include "filterbank/float_rules.h"

// Floating-point exceptions stay masked, so the compiler may run the selects of the predictor
// loop on several lines at once; the values are the same.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC optimize("no-trapping-math")
#endif

#include "main_prediction.h"

#include "syntax/codebook_ids.h"

namespace {

// Attenuation of the lattice outputs and forgetting factor of the smoothed sums.
constexpr float attenuation = 0.953125f; // 61/64
constexpr float forgetting = 0.90625f;   // 29/32

// A stage's coefficient: its correlation over its energy, times the attenuation. The quotient is
// itself rounded to 16 bits (an exact tie cannot occur: the energy has seven mantissa bits and
// 61/64 six). An energy of 1 or less (a fresh or silent predictor) gives none.
// Computed in full and then selected, so that several lines can run at once.
inline float stage_coefficient(float cor, float var) {
    const float k = cor * prediction_round(attenuation / var);
    return var > 1.0f ? k : 0.0f;
}

} // namespace

void reset_main_prediction_lines(main_prediction_state &state, int first, int end) {
    if (first < 0) first = 0;
    if (end > MAIN_PREDICTION_LINES) end = MAIN_PREDICTION_LINES;
    for (int i = first; i < end; ++i) {
        state.r0[i] = 0.0f;
        state.r1[i] = 0.0f;
        state.cor0[i] = 0.0f;
        state.cor1[i] = 0.0f;
        state.var0[i] = 1.0f;
        state.var1[i] = 1.0f;
    }
}

void reset_main_prediction(main_prediction_state &state) {
    reset_main_prediction_lines(state, 0, MAIN_PREDICTION_LINES);
}

void reset_main_prediction_group(main_prediction_state &state, int group) {
    if (group < 1 || group > 30) return;
    for (int i = group - 1; i < MAIN_PREDICTION_LINES; i += 30)
        reset_main_prediction_lines(state, i, i + 1);
}

float main_predict_line(main_prediction_state &state, int i, float *coef, bool add) {
    const float r0 = state.r0[i];
    const float r1 = state.r1[i];
    const float cor0 = state.cor0[i];
    const float cor1 = state.cor1[i];
    const float var0 = state.var0[i];
    const float var1 = state.var1[i];

    const float k1 = stage_coefficient(cor0, var0);
    const float k2 = stage_coefficient(cor1, var1);
    const float predicted = prediction_round(k1 * r0 + k2 * r1);
    if (add) *coef += predicted;

    // The lattice on the reconstructed value: e0 enters the first stage, e1 the second.
    const float e0 = *coef;
    const float e1 = e0 - k1 * r0;
    state.cor1[i] = prediction_truncate(forgetting * cor1 + r1 * e1);
    state.var1[i] = prediction_truncate(forgetting * var1 + 0.5f * (r1 * r1 + e1 * e1));
    state.cor0[i] = prediction_truncate(forgetting * cor0 + r0 * e0);
    state.var0[i] = prediction_truncate(forgetting * var0 + 0.5f * (r0 * r0 + e0 * e0));
    state.r1[i] = prediction_truncate(attenuation * (r0 - k1 * e0));
    state.r0[i] = prediction_truncate(attenuation * e0);
    return predicted;
}

namespace {

// The steps of main_predict_line, line by line, in a form the compiler runs several lines at
// once; inlined into each level's form, which widens it for that level.
__attribute__((always_inline)) inline void predict_lines(main_prediction_state &state, int end,
                                                         const int32_t *add, float *coefs) {
    if (end > MAIN_PREDICTION_LINES) end = MAIN_PREDICTION_LINES;
    float *__restrict r0s = state.r0;
    float *__restrict r1s = state.r1;
    float *__restrict cor0s = state.cor0;
    float *__restrict cor1s = state.cor1;
    float *__restrict var0s = state.var0;
    float *__restrict var1s = state.var1;
    float *__restrict out = coefs;
    for (int i = 0; i < end; ++i) {
        const float r0 = r0s[i];
        const float r1 = r1s[i];
        const float cor0 = cor0s[i];
        const float cor1 = cor1s[i];
        const float var0 = var0s[i];
        const float var1 = var1s[i];
        const float k1 = stage_coefficient(cor0, var0);
        const float k2 = stage_coefficient(cor1, var1);
        const float predicted = prediction_round(k1 * r0 + k2 * r1);
        const float sum = out[i] + predicted;
        const float e0 = add[i] ? sum : out[i];
        out[i] = e0;
        const float e1 = e0 - k1 * r0;
        cor1s[i] = prediction_truncate(forgetting * cor1 + r1 * e1);
        var1s[i] = prediction_truncate(forgetting * var1 + 0.5f * (r1 * r1 + e1 * e1));
        cor0s[i] = prediction_truncate(forgetting * cor0 + r0 * e0);
        var0s[i] = prediction_truncate(forgetting * var0 + 0.5f * (r0 * r0 + e0 * e0));
        r1s[i] = prediction_truncate(attenuation * (r0 - k1 * e0));
        r0s[i] = prediction_truncate(attenuation * e0);
    }
}

void predict_lines_baseline(main_prediction_state &state, int end, const int32_t *add,
                            float *coefs) {
    predict_lines(state, end, add, coefs);
}

#if AACPLUG_WIDE_VECTORS
// Eight lines at a time (the divisions are the larger part); no fused multiply-add, as every
// product is rounded on its own.
__attribute__((target("avx2"))) void predict_lines_avx2(main_prediction_state &state, int end,
                                                        const int32_t *add, float *coefs) {
    predict_lines(state, end, add, coefs);
}
#endif

// The baseline compiler's code for plain and SSE2 alike.
constexpr main_predict_lines_fn listed_forms[] = {
    predict_lines_baseline,
#if AACPLUG_WIDE_VECTORS
    predict_lines_baseline,
    predict_lines_avx2,
#endif
};

constexpr vector_forms<main_predict_lines_fn> forms = vector_form_table(listed_forms);

} // namespace

main_predict_lines_fn main_predict_lines_at(vector_level level) {
    return form_at(forms, level);
}

void main_predict_lines(main_prediction_state &state, int end, const int32_t *add, float *coefs) {
    chosen_form<forms>()(state, end, add, coefs);
}

void apply_main_prediction(main_prediction_state &state, const main_prediction_data &data,
                           bool eight_short, const int16_t *long_band_tops, int limit_bands,
                           const uint8_t *sfb_codebook, float *coefs) {
    if (eight_short) {
        reset_main_prediction(state);
        return;
    }
    if (limit_bands > MAIN_PREDICTION_MAX_BANDS) limit_bands = MAIN_PREDICTION_MAX_BANDS;
        // Which lines take their prediction; every line below the limit runs its predictor. The
        // bands cover the lines from 0 to `line` without a gap, and nothing past it is read, so the
        // array is not cleared first (the compiler cannot see that).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
    int32_t add[MAIN_PREDICTION_LINES];
    int line = 0;
    for (int b = 0; b < limit_bands; ++b) {
        int end = long_band_tops[b];
        if (end > MAIN_PREDICTION_LINES) end = MAIN_PREDICTION_LINES;
        const bool used = data.present && b < data.band_count && data.used[b] &&
                          sfb_codebook[b] != NOISE_HCB && sfb_codebook[b] != NOISE_HCB_PAIRED;
        for (int i = line; i < end; ++i) add[i] = used;
        line = end > line ? end : line;
    }
    main_predict_lines(state, line, add, coefs);
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
    line = 0;
    for (int b = 0; b < limit_bands; ++b) {
        const int end = long_band_tops[b];
        if (sfb_codebook[b] == NOISE_HCB || sfb_codebook[b] == NOISE_HCB_PAIRED)
            reset_main_prediction_lines(state, line, end);
        line = end > line ? end : line;
    }
    if (data.present && data.reset_group) reset_main_prediction_group(state, data.reset_group);
}
