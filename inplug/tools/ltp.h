// Long-term prediction: predicts a long frame from the channel's own reconstructed past and keeps
// that past (the 16-bit history) up to date.
#pragma once

#include <cstdint>

#include "filterbank/transform_scratch.h"
#include "syntax/tool_records.h"
#include "syntax/window_info.h"

// A frame waiting to be folded into the prediction history: its windowed halves, or (when
// temporal noise shaping changed the spectrum afterwards, and for eight-short frames) its
// spectrum before shaping.
struct ltp_kept_frame {
    int32_t has_spectrum;
    uint8_t window_sequence;
    uint8_t shapes[2];
    float first[1024];  // windowed first half of the inverse transform, or the spectrum
    float second[1024]; // windowed second half
};

constexpr int LTP_KEPT_RING = 5;

// What a channel's prediction keeps from frame to frame: the reconstructed past.
struct ltp_state {
    int16_t history[4096]; // reconstructed samples, oldest first
    // The history is brought up to date only when a prediction reads it. It depends on the last
    // four frames alone, so four kept frames are enough; the fifth entry of the ring is the
    // one the next frame is kept in, into which a channel may decode its spectrum directly.
    int32_t kept_count;
    int32_t kept_next;
    ltp_kept_frame kept[LTP_KEPT_RING];
};

void reset_ltp_state(ltp_state &ltp);

// Adds the prediction to coefs when the frame carries LTP data (long sequences only). The
// transforms here work in the decoder's scratch.
void ltp_predict(transform_scratch &scratch, const window_info &info, int window_sequence,
                 const uint8_t shapes[2], const ltp_side_data &frame, const ltp_state &ltp,
                 float *coefs);

// Shifts the history by one frame and stores the frame: first_half is the windowed first half of
// the frame's inverse transform (without overlap), second_half its windowed second half.
void ltp_update_history(ltp_state &ltp, const float *first_half, const float *second_half);

// Keeping the history lazily: each frame is kept (its halves, written by the output
// synthesis, or its spectrum before temporal noise shaping), and folded into the history only
// when a prediction needs it. The result equals updating after every frame.
ltp_kept_frame &ltp_keep_frame(ltp_state &ltp);
void ltp_keep_spectrum(ltp_state &ltp, int window_sequence, const uint8_t shapes[2],
                       const float *coefs);
void ltp_fold_history(transform_scratch &scratch, ltp_state &ltp);

// The spectrum buffer of the entry the next frame is kept in (not one of the kept frames): a
// channel decodes its spectrum into it, and ltp_keep_decoded then keeps that spectrum without a
// copy (it copies coefs only when a reset has moved the ring since).
inline float *ltp_next_spectrum(ltp_state &ltp) {
    return ltp.kept[ltp.kept_next].first;
}
void ltp_keep_decoded(ltp_state &ltp, int window_sequence, const uint8_t shapes[2],
                      const float *coefs);

// The full rule: prediction (long frames only), then a synthesis of the spectrum on scratch
// buffers, then the history update. Every frame advances the history, eight-short ones too.
void ltp_predict_and_update(transform_scratch &scratch, const window_info &info,
                            int window_sequence, const uint8_t shapes[2],
                            const ltp_side_data &frame, ltp_state &ltp, float *coefs);

// Forward windowed transform of a 2048-sample block (sequence 0, 1 or 3) into 1024 values.
void time2freq_adapt(transform_scratch &scratch, int window_sequence, const uint8_t shapes[2],
                     const float *block, float *values);
