// Per-channel working buffers of the open stream, allocated at open for the largest layout. Two
// index spaces: a slot is a decoded channel of the layout (0 to MAX_CHANNELS - 1); an info index
// selects side information, which the two channels of a common-window pair share (the second
// channel then uses its partner's info index).
#pragma once

#include <cstdint>
#include <cstring>

#include "frame_format.h"
#include "layout/channel_config.h"
#include "output/channel_output.h"
#include "syntax/codebook_ids.h"
#include "syntax/side_info.h"
#include "time_stage.h"
#include "tools/ltp.h"
#include "tools/main_prediction.h"
#include "tools/tns.h"

// Buffers that belong to one decoded channel.
struct slot_buffers {
    float spectral_coefs[1024]; // one frame's spectral lines
    // This frame's spectrum: spectral_coefs, or, where long frames are kept for the prediction
    // history as their spectra, the history's entry for the next kept frame (keeping it then
    // copies nothing). Set when the channel's element is read.
    float *coefs;
    // The channel's time signal of the frame: the synthesis writes the core frame's samples, the
    // time stage may make a frame of up to MAX_FRAME_SAMPLES of it.
    float time_out[MAX_FRAME_SAMPLES];
    float overlap_buf[1024];
    uint8_t sfb_codebook[128];  // per window group and band, group after group
    int16_t scale_factors[128]; // per window and band, window after window
    // Bit c set when this frame's sections used codebook c: a tool whose bands none of them
    // carry (noise, intensity) is not run.
    uint32_t codebooks_read;
    tns_info tns;
    ltp_side_data ltp_frame;          // this frame's ltp_data
    ltp_state ltp;                    // the prediction history, carried from frame to frame
    main_prediction_state prediction; // Main object type: the line predictors, across frames
    // The channel's shape pair for the filterbank: current, previous. Kept per channel, since
    // a pair may switch between shared and separate side information from frame to frame.
    uint8_t window_shape[2];
    // Of a single channel or of a pair's first channel: the noise generator's state at each of
    // the element's noise bands, which the pair's correlated bands (113) repeat.
    uint32_t noise_seeds[129];
};

struct channel_state {
    slot_buffers slot[MAX_CHANNELS]; // first: the buffers keep the allocation's alignment
    side_info side[MAX_CHANNELS];
    // The time signals the time stage makes beyond the layout's channels (parametric stereo).
    float made_time_out[MAX_MADE_CHANNELS][MAX_FRAME_SAMPLES];
    // Slots from this one on have not been zeroed yet: the buffers of channels that a stream
    // never uses are left untouched (their memory is never brought in).
    int32_t slots_ready;
};

// Zeroes the slots below `count` that have not been used yet, their Main predictors at their
// starting state; the layout calls it before an element's channels are read.
inline void prepare_slots(channel_state &ch, int count) {
    for (; ch.slots_ready < count; ++ch.slots_ready) {
        std::memset(&ch.slot[ch.slots_ready], 0, sizeof ch.slot[0]);
        std::memset(&ch.side[ch.slots_ready], 0, sizeof ch.side[0]);
        reset_main_prediction(ch.slot[ch.slots_ready].prediction);
    }
}
