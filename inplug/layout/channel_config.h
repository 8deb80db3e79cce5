// The stream's channel layout: which decoded channel (slot) each channel element of a frame
// feeds and which side information each slot uses. Built from the elements of each frame
// themselves (their sequence names the layout), or from a program configuration (its element
// lists name the layout; each frame's elements are found in it by id and tag).
#pragma once

#include <cstdint>

#include "layout/source_layout.h"
#include "syntax/element_ids.h"

// The most channels a layout may hold.
constexpr int MAX_CHANNELS = MAX_SOURCE_CHANNELS;

struct slot_record {
    int32_t present;
    int32_t tag;
    int32_t element_id; // ELEMENT_SCE, ELEMENT_CPE or ELEMENT_LFE
    int32_t is_cpe;
    int32_t first_of_pair;
    int32_t partner;
    int32_t info_index;
    int32_t filled; // an element of this frame fed the slot (cleared at every frame start)
};

struct channel_config {
    int32_t channel_count;  // slots 0 to channel_count - 1 are the layout
    bool map_from_elements; // until a program configuration is accepted
    slot_record slots[MAX_CHANNELS];
    // Mapping from elements: the ids of the frame's channel elements so far, in block order.
    int32_t frame_elements;
    uint8_t frame_ids[MAX_LAYOUT_ELEMENTS];
    // From a program configuration: its layout, and how often a different one was laid out.
    source_layout program_layout;
    uint32_t program_changes;
    // What formed the layout the output was last set up for (the element sequence, or the
    // program layout by its change count), so that a frame repeating it neither forms nor
    // compares the layout again. A reset clears it.
    bool layout_placed;
    bool placed_from_elements;
    int32_t placed_elements;
    uint8_t placed_ids[MAX_LAYOUT_ELEMENTS];
    uint32_t placed_program_changes;
};

void reset_channel_config(channel_config &cc);

// The placement rule of a frame's elements while mapping from elements: the next free slots
// (one for a single channel or LFE element, two for a pair), up to MAX_CHANNELS. Answers the
// first slot, or -1 when the element does not fit.
int place_element(channel_config &cc, int element_id, int tag, int common_window);

// Maps a channel element of a frame (id 0, 1 or 3); answers its first slot or -1 when the element
// cannot be placed.
int map_channel_element(channel_config &cc, int element_id, int tag, int common_window);

void start_frame_map(channel_config &cc);

// Lays out the slots of a program configuration's layout (one slot per channel, in the layout's
// channel order); a layout equal to the one in place keeps its slots (and what this frame fed).
void apply_program_layout(channel_config &cc, const source_layout &layout);

enum class frame_layout_result { ok, no_channels, invalid };

// The layout the frame's elements form, after its END element: the layout their sequence names
// (mapping from elements), or the program's layout when every slot of it was fed by an element
// of this frame (an unfed slot would be decoded from another frame's side information and tool
// data). no_channels: the frame holds no channel element (mapping from elements only).
frame_layout_result frame_layout(const channel_config &cc, source_layout &out);

// True when the frame's elements form, as frame_layout would answer, the layout last marked
// placed; that layout was then ok.
bool frame_repeats_placed_layout(const channel_config &cc);
// Marks the layout the frame's elements form as the one the output is set up for.
void mark_layout_placed(channel_config &cc);
