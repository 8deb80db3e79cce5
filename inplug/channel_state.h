// Per-channel working buffers of the open stream. Two index spaces: a slot is an output channel
// position (0 or 1); an info index selects side information, which the two channels of a
// common-window pair share (the second channel then uses its partner's info index).
#pragma once

#include <cstdint>

struct tns_filter {
    int32_t low_band; // may be negative: the filter then starts at line 0
    int32_t high_band;
    int32_t order;     // as transmitted: 0 to 31 (long) or 0 to 7 (short)
    int32_t direction; // 0 upward from the lowest line, 1 downward from the highest
    int16_t coef[32];  // transmitted coefficient indices, sign-extended
};

struct tns_window {
    int32_t n_filt;
    int32_t coef_res; // 3 or 4
    tns_filter filters[3];
};

struct tns_info {
    int32_t num_windows;
    tns_window windows[8];
};

// A long frame waiting to be folded into the prediction history: its windowed halves, or (when
// temporal noise shaping changed the spectrum afterwards) its spectrum before shaping.
struct ltp_kept_frame {
    int32_t has_spectrum;
    uint8_t window_sequence;
    uint8_t shapes[2];
    float first[1024];  // windowed first half of the inverse transform, or the spectrum
    float second[1024]; // windowed second half
};

struct ltp_state {
    int16_t history[4096]; // reconstructed samples, oldest first
    float ltp_coef;
    int32_t ltp_data_present;
    int32_t ltp_long_used[127];
    int32_t ltp_lag;
    // The history is brought up to date only when a prediction reads it. It depends on the last
    // four long frames alone, so four kept frames are enough.
    int32_t kept_count;
    int32_t kept_next;
    ltp_kept_frame kept[4];
};

// Buffers that belong to one output channel position.
struct slot_buffers {
    float spectral_coefs[1024];
    float time_out[1024];
    float overlap_buf[2048];
    uint8_t sfb_codebook[128];  // per window group and band, group after group
    int16_t scale_factors[128]; // per window and band, window after window
    tns_info tns;
    ltp_state ltp;
    // The channel's shape pair for the filterbank: current, previous. Kept per channel, since
    // a pair may switch between shared and separate side information from frame to frame.
    uint8_t window_shape[2];
};

// Side information of one info index.
struct side_info {
    uint8_t window_sequence;
    uint8_t window_shape[2]; // [0]: the shape read with ics_info
    uint8_t max_sfb;
    uint8_t ms_mask_present; // 0, 1 or 2
    uint8_t window_groups[32];
    uint8_t ms_used[512]; // per window group and band, group after group
};

struct channel_state {
    slot_buffers slot[2];
    side_info side[2];
};

// Special values of sfb_codebook.
enum : uint8_t {
    ZERO_HCB = 0,
    ESC_HCB = 11,
    RESERVED_HCB = 12,
    NOISE_HCB = 13,
    INTENSITY_HCB2 = 14,    // direction -1
    INTENSITY_HCB = 15,     // direction +1
    NOISE_HCB_PAIRED = 113, // noise taken from the pair's first channel
};
