// Which output channel position (slot) each channel element of a frame feeds, which side
// information each slot uses, and whether a frame's layout agrees with the stream's.
#pragma once

#include <cstdint>

struct slot_record {
    int32_t present;
    int32_t tag;
    int32_t is_cpe;
    int32_t first_of_pair;
    int32_t partner;
    int32_t info_index;
    int32_t filled; // an element of this frame fed the slot (cleared at every frame start)
};

struct reference_slot {
    int32_t present;
    int32_t is_cpe;
    int32_t first_of_pair;
    int32_t partner;
};

struct channel_config {
    int32_t channel_count;
    int32_t front_count;
    int32_t current_profile;
    bool map_from_elements; // until a program configuration is accepted
    slot_record slots[2];
    reference_slot reference[2];
};

enum : int {
    ELEMENT_SCE = 0,
    ELEMENT_CPE = 1,
    ELEMENT_CCE = 2,
    ELEMENT_LFE = 3,
    ELEMENT_DSE = 4,
    ELEMENT_PCE = 5,
    ELEMENT_FIL = 6,
    ELEMENT_END = 7
};

void reset_channel_config(channel_config &cc);

// Maps a single channel element (id 0) or channel pair element (id 1); answers the first slot or
// -1 when the element cannot be placed.
int map_channel_element(channel_config &cc, int element_id, int tag, int common_window);

void start_frame_map(channel_config &cc);

// Program configuration support: lays out `count` front elements (is_cpe, tag) from slot 0;
// answers -1 when they need more than two channels. copy_reference_map fixes the layout.
int apply_front_elements(channel_config &cc, int count, const int32_t *is_cpe, const int32_t *tags);
void copy_reference_map(channel_config &cc);

// Compares the frame's layout with the stream's; answers false when it changed or when a slot
// of the layout was not fed by an element of this frame (its buffers would hold another
// frame's data).
// frames_done is the number of blocks finished since open.
bool check_channel_map(channel_config &cc, uint32_t frames_done);
