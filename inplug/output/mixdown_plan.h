// The mix-down plan of a source layout: the gains of each decoded channel on the two outputs,
// built once per layout.
//
// Each output is the sum of the channels that feed it, each times its gain, divided by the sum
// of those gains: the result cannot clip where the inputs do not, and a lone front pair (or a
// lone centre) passes unchanged. Gains: a front pair channel 1 on its own side; the front centre
// 1/sqrt(2) to both; side and back pair channels 1/sqrt(2) on their own side; a side or back
// centre 1/2 to both (it stands for a pair); LFE 0. A program configuration with
// matrix_mixdown_idx_present chooses the surround gain by its index instead of 1/sqrt(2).
#pragma once

#include <cstdint>

#include "layout/source_layout.h"

// The weights of one layout: gain over the sum of gains, per output. A layout whose outputs
// are single channels at unity (mono, a lone front pair, two front singles) passes them through.
struct mixdown_plan {
    int32_t channels;
    float left_weight[MAX_SOURCE_CHANNELS]; // per decoded channel
    float right_weight[MAX_SOURCE_CHANNELS];
    // The same weights without the zero ones, in channel order, for the kernel.
    int32_t left_terms, right_terms;
    uint8_t left_channel[MAX_SOURCE_CHANNELS], right_channel[MAX_SOURCE_CHANNELS];
    float left_term_weight[MAX_SOURCE_CHANNELS], right_term_weight[MAX_SOURCE_CHANNELS];
    int8_t pass_left, pass_right; // >= 0: that output is this channel unchanged
};

void build_mixdown(const source_layout &layout, mixdown_plan &plan);
// The same from the position of each decoded channel and a matrix_mixdown_idx (0 to 3, or -1).
void build_mixdown(const speaker *positions, int channels, int matrix_mixdown_idx,
                   mixdown_plan &plan);

inline bool is_pass_through(const mixdown_plan &plan) {
    return plan.pass_left >= 0;
}

// Whether channel c reaches an output at all (an LFE channel does not: its synthesis can be
// skipped as long as the layout stays).
inline bool channel_heard(const mixdown_plan &plan, int c) {
    return plan.left_weight[c] != 0.0f || plan.right_weight[c] != 0.0f;
}
