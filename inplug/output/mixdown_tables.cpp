#include "mixdown_tables.h"

namespace {

constexpr double SQRT1_2 = 0.70710678118654752440;

} // namespace

// In the order of speaker.
const position_gain position_gains[POSITION_COUNT] = {
    {SQRT1_2, SQRT1_2, 0}, // front centre
    {1.0, 0.0, 0},         // front left
    {0.0, 1.0, 0},         // front right
    {1.0, 0.0, 1},         // side left
    {0.0, 1.0, 1},         // side right
    {1.0, 0.0, 1},         // back left
    {0.0, 1.0, 1},         // back right
    {1.0, 1.0, 2},         // back centre
    {0.0, 0.0, 0},         // LFE
    {1.0, 1.0, 2},         // side centre
};

// matrix_mixdown_idx 0 to 3: 1/sqrt(2), 1/2, 1/(2 sqrt(2)), 0.
const double matrix_surround_pair_gain[4] = {SQRT1_2, 0.5, 0.5 * SQRT1_2, 0.0};
const double matrix_surround_centre_gain[4] = {0.5, 0.5 * SQRT1_2, 0.25, 0.0};
