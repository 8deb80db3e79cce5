// The stream's source layout: which loudspeaker position each decoded channel feeds and which
// channel elements feed them, built from a channel configuration, a program configuration or the
// channel elements of a frame. The channel layout (channel_config.h) keeps the one in place; the
// output stage mixes by it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "stream_headers.h"

constexpr int MAX_SOURCE_CHANNELS = 8;
constexpr int MAX_LAYOUT_ELEMENTS = 8;

// Where a decoded channel is heard from; the output stage mixes by it. A side centre is the odd
// single channel of a program configuration's side list.
enum class speaker : uint8_t {
    front_centre,
    front_left,
    front_right,
    side_left,
    side_right,
    back_left,
    back_right,
    back_centre,
    lfe,
    side_centre
};
constexpr int POSITION_COUNT = 10;

// One channel element of a layout: its id_syn_ele (0 single channel element, 1 channel pair
// element, 3 LFE element), its element_instance_tag (-1 where the elements are taken in the
// order of the raw data block, as with a channel configuration) and its first decoded channel;
// a pair's second channel follows it.
struct layout_element {
    uint8_t id;
    int8_t tag;
    uint8_t first_channel;
};

struct source_layout {
    int32_t channels; // decoded channels, 1 to 8
    speaker position[MAX_SOURCE_CHANNELS];
    int32_t elements;
    layout_element element[MAX_LAYOUT_ELEMENTS];
    int32_t channel_configuration; // 1 to 7; 0 from a program configuration or from elements
    bool from_program;             // elements are matched by id and tag, not by order
    int32_t matrix_mixdown_idx;    // 0 to 3, or -1 without a matrix mix-down
};

// The layout of channel configuration 1 to 7; false for any other value.
bool layout_from_channel_config(int channel_configuration, source_layout &out);

// The layout of a program configuration's front, side, back and LFE element lists, in that
// order. A list's pairs keep their sides; its single channels pair up in order as left and
// right, except that a list with an odd number of channels has a centre: the first single
// channel of the front list (which starts at the centre), the last of a side or back list
// (which end there). Coupling and data elements are not channels. False for no channel, more
// than MAX_SOURCE_CHANNELS, or two elements of the same id and tag.
bool layout_from_program_config(const program_config &pce, source_layout &out);

// The layout of a frame without a configuration, from the ids of its channel elements in order:
// the element sequence of one of the channel configurations, or two single channel elements (a
// left and a right channel). False for anything else.
bool layout_from_elements(const uint8_t *ids, int count, source_layout &out);

// The first decoded channel of a frame's channel element: the element at `index` among the
// frame's channel elements (a layout taken in order), or the element of that id and tag (a
// program configuration). -1 when the layout has no such element.
int layout_channel_of(const source_layout &layout, int index, int id, int tag);

bool same_layout(const source_layout &a, const source_layout &b);

// After a layout change, the channels of `after` whose overlap and prediction history must start
// from silence: every channel that had no counterpart in `before` (a channel at the same index,
// of the same kind of element, at the same position). Answers how many.
int fresh_channels(const source_layout &before, const source_layout &after,
                   bool fresh[MAX_SOURCE_CHANNELS]);

// "mono", "stereo", "5.1", ...; a program configuration's layout also names its front, side and
// back channel counts, e.g. "4.0 (2/0/2)". Always terminated within `size`.
void describe_layout(const source_layout &layout, char *text, size_t size);
