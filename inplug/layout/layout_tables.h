// The channel configurations 1 to 7: their channel elements in the order of a raw data block,
// the positions of their channels, and their names.
#pragma once

#include <cstdint>

#include "layout/source_layout.h"

// The channel elements of a channel configuration in the order they appear in a raw data block,
// and the positions of their channels.
struct configuration_element {
    uint8_t id;          // id_syn_ele: 0 single channel, 1 channel pair, 3 LFE
    speaker position[2]; // the second is used by a pair only
};

struct channel_configuration_layout {
    int32_t elements;
    configuration_element element[5];
    const char *name;
};

// Entries 1 to 7; entry 0 (layout from a program configuration) is empty.
extern const channel_configuration_layout configuration_layouts[8];
