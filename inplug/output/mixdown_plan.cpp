/*
 * Turns a layout's channel positions into normalised weights for the two outputs. Gains come from
 * the position table, surround ones scaled by the matrix index; each output's gains are then
 * normalised, packed without zeros and tested for pass-through.
 */
#include "output/mixdown_plan.h"

#include <cstring>

#include "output/mixdown_tables.h"

namespace {

// Weights of one output from the per-channel gains: gain over their sum; all zero when nothing
// feeds it.
void normalise(const double *gain, int channels, float *weight) {
    double sum = 0;
    for (int c = 0; c < channels; ++c) sum += gain[c];
    // Dividing a lone gain by itself gives exactly 1, which passed_channel relies on. Centre, left
    // and side left give 0.7071, 1 and 0.7071 over 2.4142: 0.293, 0.414 and 0.293.
    for (int c = 0; c < channels; ++c) weight[c] = sum > 0 ? float(gain[c] / sum) : 0.0f;
}

int compact_terms(const float *weight, int channels, uint8_t *channel, float *term_weight) {
    int terms = 0;
    for (int c = 0; c < channels; ++c) {
        if (weight[c] == 0.0f) continue;
        channel[terms] = uint8_t(c);
        term_weight[terms++] = weight[c];
    }
    return terms;
}

// The channel an output passes unchanged, or -1 when it is a mix.
int passed_channel(int terms, const uint8_t *channel, const float *term_weight) {
    return terms == 1 && term_weight[0] == 1.0f ? channel[0] : -1;
}

} // namespace

void build_mixdown(const source_layout &layout, mixdown_plan &plan) {
    build_mixdown(layout.position, layout.channels, layout.matrix_mixdown_idx, plan);
}

void build_mixdown(const speaker *positions, int channels, int matrix_mixdown_idx,
                   mixdown_plan &plan) {
    // Entries past the channel or term counts stay zero, so channel_heard is false for them.
    std::memset(&plan, 0, sizeof plan);
    channels = channels < 0 ? 0 : channels > MAX_SOURCE_CHANNELS ? MAX_SOURCE_CHANNELS : channels;
    plan.channels = channels;
    const int idx = matrix_mixdown_idx >= 0 ? matrix_mixdown_idx & 3 : 0;
    double left[MAX_SOURCE_CHANNELS], right[MAX_SOURCE_CHANNELS];
    for (int c = 0; c < channels; ++c) {
        const int p = int(positions[c]);
        // A position past the table counts as LFE and contributes nothing.
        const position_gain &g = position_gains[p < POSITION_COUNT ? p : int(speaker::lfe)];
        const double scale = g.surround == 1   ? matrix_surround_pair_gain[idx]
                             : g.surround == 2 ? matrix_surround_centre_gain[idx]
                                               : 1.0;
        left[c] = g.left * scale;
        right[c] = g.right * scale;
    }
    normalise(left, channels, plan.left_weight);
    normalise(right, channels, plan.right_weight);
    plan.left_terms =
        compact_terms(plan.left_weight, channels, plan.left_channel, plan.left_term_weight);
    plan.right_terms =
        compact_terms(plan.right_weight, channels, plan.right_channel, plan.right_term_weight);
    plan.pass_left =
        int8_t(passed_channel(plan.left_terms, plan.left_channel, plan.left_term_weight));
    plan.pass_right =
        int8_t(passed_channel(plan.right_terms, plan.right_channel, plan.right_term_weight));
    // Both outputs pass or neither does, since is_pass_through tests only pass_left. With front
    // left and centre alone, the right output is the centre at weight 1 but the left is a mix, so
    // both become -1.
    if (plan.pass_left < 0 || plan.pass_right < 0) plan.pass_left = plan.pass_right = -1;
}
