// Single channel and channel pair elements: tag, common window, shared side information, M/S
// mask, and one individual channel stream per channel.
#pragma once

#include "bit_reader.h"
#include "channel_config.h"
#include "channel_state.h"
#include "syntax/window_info.h"

// Answers 0 on success, -1 when the element cannot be decoded (invalid data, an element kind
// that is not supported, a channel that does not fit the layout, or a stream feature that is not
// supported, for which a line is written to standard output).
int parse_channel_element(bit_reader &br, int element_id, channel_config &cc, channel_state &ch,
                          const band_layouts &layouts);

// Reads one individual channel stream into the slot's buffers; answers 1, or 0 on failure.
int read_channel_stream(bit_reader &br, int common_window, int slot, int info_index,
                        channel_state &ch, const band_layouts &layouts);
