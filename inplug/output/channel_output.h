// The output stage: turns a frame's decoded channels into the plug-in's two output channels,
// before the conversion to 16-bit samples.
#pragma once

#include "output/mixdown.h"

// The two output channels of a frame; null for a frame without channels (silence).
struct output_pair {
    const float *left;
    const float *right;
};

// Where a mix of several channels is written (the decoder's own, allocated with it).
struct output_mix {
    float left[MIXDOWN_SAMPLES];
    float right[MIXDOWN_SAMPLES];
};

// time_out[c] is the decoded output of channel c of the layout the plan was built for, `samples`
// of them (the frame format's samples per frame, at most MIXDOWN_SAMPLES). A
// pass-through plan (mono on both outputs, a front pair, two front singles) hands the channels on
// by pointer, without a copy, so those layouts give the decoded floats themselves; any other
// layout is mixed down into `mix`.
output_pair channels_to_output(const float *const *time_out, const mixdown_plan &plan,
                               output_mix &mix, int samples);

// The output stage and the 16-bit conversion at once: `samples` interleaved pairs at
// `frame`, the samples channels_to_output and pcm_interleave_stereo give (silence for a frame
// without channels). A mix is converted as it is formed, without the float outputs.
void channels_to_pcm(const float *const *time_out, const mixdown_plan &plan, int16_t *frame,
                     int samples);
