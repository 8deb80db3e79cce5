// The mix-down's fixed numbers: what each loudspeaker position contributes to the two outputs,
// and the surround gains a program configuration's matrix_mixdown_idx selects.
#pragma once

#include <cstdint>

#include "layout/source_layout.h"

// Gain of a position on the left and on the right output before normalisation. A surround
// position (side or back) takes its gain from the surround gains below instead.
struct position_gain {
    double left, right;
    uint8_t surround; // 0 front or LFE; 1 a side or back pair channel; 2 a side or back centre
};

extern const position_gain position_gains[POSITION_COUNT];

// Per matrix_mixdown_idx (0 to 3): the gain of a surround pair channel on its own side, and of a
// surround centre on each side (the pair gain over sqrt(2): it stands for a pair). With no matrix
// mix-down the first entry applies.
extern const double matrix_surround_pair_gain[4];
extern const double matrix_surround_centre_gain[4];
