/*
 * Holds the constant rows that layout_from_channel_config expands into a source_layout and that
 * layout_from_elements searches by id sequence.
 */
#include "layout/layout_tables.h"

namespace {

using P = speaker;

} // namespace

// No two rows share an id sequence, so a search finds at most one. The largest row, ids 0 1 1 1 3,
// gives 1 + 2 + 2 + 2 + 1 = 8 channels, exactly MAX_SOURCE_CHANNELS.
const channel_configuration_layout configuration_layouts[8] = {
    {0, {}, ""},
    {1, {{0, {P::front_centre, P::front_centre}}}, "mono"},
    {1, {{1, {P::front_left, P::front_right}}}, "stereo"},
    {2, {{0, {P::front_centre, P::front_centre}}, {1, {P::front_left, P::front_right}}}, "3.0"},
    {3,
     {{0, {P::front_centre, P::front_centre}},
      {1, {P::front_left, P::front_right}},
      {0, {P::back_centre, P::back_centre}}},
     "4.0"},
    {3,
     {{0, {P::front_centre, P::front_centre}},
      {1, {P::front_left, P::front_right}},
      {1, {P::back_left, P::back_right}}},
     "5.0"},
    {4,
     {{0, {P::front_centre, P::front_centre}},
      {1, {P::front_left, P::front_right}},
      {1, {P::back_left, P::back_right}},
      {3, {P::lfe, P::lfe}}},
     "5.1"},
    // Two front pairs: the second is the outer one.
    {5,
     {{0, {P::front_centre, P::front_centre}},
      {1, {P::front_left, P::front_right}},
      {1, {P::front_left, P::front_right}},
      {1, {P::back_left, P::back_right}},
      {3, {P::lfe, P::lfe}}},
     "7.1"},
};
