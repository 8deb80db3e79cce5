// The output stage: turns a frame's decoded channels into the plug-in's two output channels,
// before the conversion to 16-bit samples.
#pragma once

#include "channel_config.h"

// The two output channels of a frame; null for a frame without channels (silence).
struct output_pair {
    const float *left;
    const float *right;
};

// Where a mix of several channels is written (the decoder's own, allocated with it).
struct output_mix {
    float left[1024];
    float right[1024];
};

// time_out[s] is the decoded output of slot s of the layout. Channels that reach an output
// unchanged are passed by pointer, without a copy; a layout heard from one position (mono) is
// presented on both outputs.
output_pair channels_to_output(const float *const *time_out, const channel_config &layout,
                               output_mix &mix);
