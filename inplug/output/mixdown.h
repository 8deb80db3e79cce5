// The step between the decoded channels and the two output channels: the source layout (which
// loudspeaker position each decoded channel feeds), built from a channel configuration, a
// program configuration or the channel elements of a frame; the gains of each decoded channel
// on the two outputs, built once per layout; and the per-frame mix-down in float, before the
// 16-bit conversion.
//
// Each output is the sum of the channels that feed it, each times its gain, divided by the sum
// of those gains: the result cannot clip where the inputs do not, and a lone front pair (or a
// lone centre) passes unchanged. Gains: a front pair channel 1 on its own side; the front centre
// 1/sqrt(2) to both; side and back pair channels 1/sqrt(2) on their own side; a side or back
// centre 1/2 to both (it stands for a pair); LFE 0. A program configuration with
// matrix_mixdown_idx_present chooses the surround gain by its index instead of 1/sqrt(2).
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/cpu_features.h"
#include "frame_format.h"
#include "stream_headers.h"

constexpr int MAX_SOURCE_CHANNELS = 8;
constexpr int MAX_LAYOUT_ELEMENTS = 8;
// The most samples per channel a frame brings to the output stage; each call says how many it
// brings (a multiple of 16).
constexpr int MIXDOWN_SAMPLES = MAX_FRAME_SAMPLES;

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

// The weights of one layout: gain over the sum of gains, per output. A layout whose outputs
// are single channels at unity (mono, a lone front pair, two front singles) passes them through.
struct mixdown_plan {
    int32_t channels;
    float left_weight[MAX_SOURCE_CHANNELS]; // per decoded channel
    float right_weight[MAX_SOURCE_CHANNELS];
    // The same weights without the zero ones, in channel order, for the kernel.
    int32_t left_terms, right_terms;
    uint8_t left_channel[MAX_SOURCE_CHANNELS], right_channel[MAX_SOURCE_CHANNELS];
    float left_term_weight[MAX_SOURCE_CHANNELS], right_term_weight[MAX_SOURCE_CHANNELS];
    int8_t pass_left, pass_right; // >= 0: that output is this channel unchanged
};

void build_mixdown(const source_layout &layout, mixdown_plan &plan);
// The same from the position of each decoded channel and a matrix_mixdown_idx (0 to 3, or -1).
void build_mixdown(const speaker *positions, int channels, int matrix_mixdown_idx,
                   mixdown_plan &plan);

inline bool is_pass_through(const mixdown_plan &plan) {
    return plan.pass_left >= 0;
}

// Whether channel c reaches an output at all (an LFE channel does not: its synthesis can be
// skipped as long as the layout stays).
inline bool channel_heard(const mixdown_plan &plan, int c) {
    return plan.left_weight[c] != 0.0f || plan.right_weight[c] != 0.0f;
}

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
