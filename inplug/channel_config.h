// The stream's channel layout: which decoded channel (slot) each channel element of a frame
// feeds, which side information each slot uses, where each slot's channel is heard from, and
// whether a frame's layout agrees with the stream's. Built from the elements of the frames
// themselves, or from a program configuration.
#pragma once

#include <cstdint>

#include "output/mixdown.h"
#include "syntax/element_ids.h"

// The most channels a layout may hold.
constexpr int MAX_CHANNELS = MAX_SOURCE_CHANNELS;

struct slot_record {
    int32_t present;
    int32_t tag;
    int32_t is_cpe;
    int32_t first_of_pair;
    int32_t partner;
    int32_t info_index;
    int32_t filled; // an element of this frame fed the slot (cleared at every frame start)
    speaker position;
};

struct reference_slot {
    int32_t present;
    int32_t is_cpe;
    int32_t first_of_pair;
    int32_t partner;
};

struct channel_config {
    int32_t channel_count; // slots 0 to channel_count - 1 are the layout
    int32_t front_count;
    bool map_from_elements; // until a program configuration is accepted
    slot_record slots[MAX_CHANNELS];
    reference_slot reference[MAX_CHANNELS];
};

void reset_channel_config(channel_config &cc);

// The placement rule of front elements, both of a frame (mapping from elements) and of a program
// configuration's front list: the next free slots, at most two front channels. Answers the first
// slot, or -1 when the element does not fit.
int place_front_element(channel_config &cc, int is_cpe, int tag, int common_window);

// Maps a channel element of a frame (id 0 to 3); answers its first slot or -1 when the element
// cannot be placed (low-frequency-effects elements have no slot yet).
int map_channel_element(channel_config &cc, int element_id, int tag, int common_window);

void start_frame_map(channel_config &cc);

// Program configuration support: lays out `count` front elements (is_cpe, tag) from slot 0;
// answers -1 when they do not fit. copy_reference_map fixes the layout.
int apply_front_elements(channel_config &cc, int count, const int32_t *is_cpe, const int32_t *tags);
void copy_reference_map(channel_config &cc);

// Compares the frame's layout with the stream's; answers false when it changed or when a slot
// of the layout was not fed by an element of this frame (its buffers would hold another
// frame's data).
// frames_done is the number of blocks finished since open.
bool check_channel_map(channel_config &cc, uint32_t frames_done);
