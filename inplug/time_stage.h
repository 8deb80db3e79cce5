// The step between synthesis and the output stage: each channel element's time signal passes
// through it, element by element in block order, on its way to the mix-down. Spectral band
// replication works here (a core frame's channels into frames of the output's samples and
// rate, from the element's SBR payload), and parametric stereo (a single channel element into
// two channels). Today every signal passes unchanged and uncopied.
#pragma once

#include <cstdint>

#include "frame_format.h"
#include "layout/channel_config.h"
#include "output/mixdown.h"
#include "syntax/extension_payload.h"

struct channel_state;

// A frame's channel elements in block order, as they were read: their id_syn_ele and the slots
// they fed (a pair's second after the first).
struct frame_elements {
    int32_t count;
    uint8_t id[MAX_CHANNELS];
    uint8_t first_slot[MAX_CHANNELS];
};

// What the time stage knows of one channel element.
struct time_element {
    int32_t index;          // among the frame's channel elements, from 0
    int32_t id;             // ELEMENT_SCE, ELEMENT_CPE or ELEMENT_LFE
    int32_t slots;          // 1, or 2 for a pair
    int32_t slot[2];        // its decoded channels
    const sbr_payload *sbr; // the SBR payload after it in the block, or null
};

// A channel made by the time stage beyond the layout's (parametric stereo's right channel of a
// single channel element): it goes to the output after the layout's channels.
constexpr int MAX_MADE_CHANNELS = 1;
constexpr int MAX_TIME_SIGNALS = MAX_CHANNELS + MAX_MADE_CHANNELS;

// The frame's time signals for the output stage, format.samples each: signal[c] for each
// decoded channel c of the layout, then the made channels; made_from[m] is the slot whose
// element made channel m (it then carries the pair's left side).
struct time_signals {
    int32_t channels; // the layout's decoded channels
    int32_t made;     // channels made beyond them
    const float *signal[MAX_TIME_SIGNALS];
    int32_t made_from[MAX_MADE_CHANNELS];
};

struct sbr_element;
struct ps_state;

// The time stage's own state, carried from frame to frame: for a stream decoded with SBR, the
// SBR state of each channel element (by its index in the block), allocated at open with the
// parametric stereo state (for a stream of one single channel element).
struct time_stage {
    bool sbr;              // every element's frames go to twice the core rate
    int32_t sbr_rate;      // that rate
    sbr_element *elements; // MAX_CHANNELS, at the start of the stage's block (time_stage.cpp)
    uint8_t element_id[MAX_CHANNELS]; // what each element's state was started for; 0xff: none
    uint32_t bad_payloads;            // SBR payloads not used: damaged, or not fitting the header
    uint32_t late_payloads;           // SBR payloads met by a stream that opened without SBR
};

// Forgets everything but the allocation (a stream's start).
void reset_time_stage(time_stage &ts);
// Makes the stage decode SBR at `rate` (allocating the element states); false without memory.
bool start_sbr_stage(time_stage &ts, int rate);
void release_time_stage(time_stage &ts);

// Starts a frame's signals: none made, every decoded channel as synthesis left it.
void start_time_signals(time_signals &out, channel_state &ch, int channels);

// Passes one channel element's signals through (`format` says the samples each signal must
// have): with SBR, the element's SBR payload (if any) read and its channels taken to the output
// rate in place (an LFE, and a frame without a usable payload, without a high band). A channel
// it makes goes to channel_state::made_time_out[m] and is added to `out` as
// signal[channels + m], made_from[m] its element's slot, `made` counting it; the mix-down then
// hears the two as a front pair.
void run_time_stage(time_stage &ts, const time_element &e, channel_state &ch,
                    const frame_format &format, time_signals &out);

// The loudspeaker positions of the layout's channels and the made ones, for build_mixdown: a
// single channel element that made a channel becomes a front pair with it (its own channel on
// the left, the made one on the right). Answers the count of positions (at most
// MAX_SOURCE_CHANNELS: a layout that has them all gains none).
int time_signal_positions(const source_layout &layout, const time_signals &s,
                          speaker positions[MAX_TIME_SIGNALS]);
