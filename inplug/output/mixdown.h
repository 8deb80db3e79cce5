// The per-frame mix-down of the decoded channels to the two outputs by a plan (mixdown_plan.h),
// in float, and fused with the 16-bit conversion.
#pragma once

#include <cstdint>

#include "common/vector_forms.h"
#include "frame_format.h"
#include "output/mixdown_plan.h"

// The most samples per channel a frame brings to the output stage; each call says how many it
// brings (a multiple of 16).
constexpr int MIXDOWN_SAMPLES = MAX_FRAME_SAMPLES;

// `samples` samples of every decoded channel (channels[c] for c below the plan's channels) to
// the two outputs. The outputs may be the channels of a pass-through plan (nothing is copied
// then); otherwise they must not overlap any input.
void mix_down(const mixdown_plan &plan, const float *const *channels, float *left, float *right,
              int samples);

// The same from the full weight rows, one sample at a time: the reference for mix_down, which
// gives the same floats.
void mix_down_plain(const mixdown_plan &plan, const float *const *channels, float *left,
                    float *right, int samples);

// mix_down followed by the interleaving 16-bit conversion, in one pass: a few samples of both
// outputs at a time are mixed in registers and converted, so the mixed floats never reach
// memory. The same samples as mix_down and pcm_interleave_stereo; `out` takes `samples` pairs
// (at most MIXDOWN_SAMPLES). Runs the form of the chosen level (cpu_features().chosen).
void mix_down_pcm(const mixdown_plan &plan, const float *const *channels, int16_t *out,
                  int samples);

// The fused form of one vector level (a level not built in gives the one below it); the plain
// one mixes with mix_down and converts with pcm_interleave_stereo_plain.
using mix_down_pcm_fn = void (*)(const mixdown_plan &plan, const float *const *channels,
                                 int16_t *out, int samples);
mix_down_pcm_fn mix_down_pcm_at(vector_level level);
