#include "ltp.h"

#include <algorithm>
#include <cstring>

#include "filterbank/synthesis.h"
#include "pcm_convert.h"

namespace {

constexpr int frame_length = 1024;

} // namespace

void reset_ltp_state(ltp_state &ltp) {
    std::memset(ltp.history, 0, sizeof ltp.history);
    ltp.kept_count = 0;
    ltp.kept_next = 0;
}

ltp_kept_frame &ltp_keep_frame(ltp_state &ltp) {
    ltp_kept_frame &k = ltp.kept[ltp.kept_next];
    ltp.kept_next = ltp.kept_next + 1 < LTP_KEPT_RING ? ltp.kept_next + 1 : 0;
    if (ltp.kept_count < 4) ++ltp.kept_count;
    k.has_spectrum = 0;
    return k;
}

void ltp_keep_spectrum(ltp_state &ltp, int window_sequence, const uint8_t shapes[2],
                       const float *coefs) {
    ltp_kept_frame &k = ltp_keep_frame(ltp);
    k.has_spectrum = 1;
    k.window_sequence = uint8_t(window_sequence);
    k.shapes[0] = shapes[0];
    k.shapes[1] = shapes[1];
    std::memcpy(k.first, coefs, sizeof k.first);
}

void ltp_keep_decoded(ltp_state &ltp, int window_sequence, const uint8_t shapes[2],
                      const float *coefs) {
    ltp_kept_frame &k = ltp_keep_frame(ltp);
    // A reset since the spectrum was decoded moved the ring's next entry.
    if (coefs != k.first) std::memcpy(k.first, coefs, sizeof k.first);
    k.has_spectrum = 1;
    k.window_sequence = uint8_t(window_sequence);
    k.shapes[0] = shapes[0];
    k.shapes[1] = shapes[1];
}

void ltp_fold_history(transform_scratch &scratch, ltp_state &ltp) {
    // Oldest first. Frames older than the last four no longer reach the history.
    for (int n = ltp.kept_count; n > 0; --n) {
        ltp_kept_frame &k = ltp.kept[(ltp.kept_next - n + LTP_KEPT_RING) % LTP_KEPT_RING];
        if (k.has_spectrum) {
            // With a zero overlap the synthesis output is the windowed first half.
            float overlap[frame_length] = {};
            float first_half[frame_length];
            synthesize_frame(scratch, k.window_sequence, k.shapes, k.first, overlap, first_half);
            ltp_update_history(ltp, first_half, overlap);
        } else {
            ltp_update_history(ltp, k.first, k.second);
        }
    }
    ltp.kept_count = 0;
}

void time2freq_adapt(transform_scratch &scratch, int window_sequence, const uint8_t shapes[2],
                     const float *block, float *values) {
    float work[2 * frame_length];
    std::memcpy(work, block, sizeof work);
    forward_window_transform(scratch, work, window_sequence, shapes);
    std::memcpy(values, work, frame_length * sizeof(float));
}

void ltp_predict(transform_scratch &scratch, const window_info &info, int window_sequence,
                 const uint8_t shapes[2], const ltp_side_data &frame, const ltp_state &ltp,
                 float *coefs) {
    if (window_sequence == EIGHT_SHORT_SEQUENCE || frame.ltp_data_present != 1) return;

    // The frame's two halves delayed by the lag: lag 0 is the frame's own time, whose first half
    // the history holds only as the last frame's windowed second half (entry 3072 on) and whose
    // second half is not decoded yet (zero); lag 2047 starts at entry 1025. The 11-bit field
    // cannot leave that range; the clamp keeps a corrupted record inside it all the same.
    const int lag = std::clamp(int(frame.ltp_lag), 0, 2047);
    const int16_t *delayed = ltp.history + 3 * frame_length - lag;
    const int known = std::min(frame_length + lag, 2 * frame_length); // up to entry 4095
    float x[2 * frame_length];
    for (int i = 0; i < known; ++i) x[i] = frame.ltp_coef * float(delayed[i]);
    for (int i = known; i < 2 * frame_length; ++i) x[i] = 0.0f;

    float predicted[frame_length];
    time2freq_adapt(scratch, window_sequence, shapes, x, predicted);

    // Only the bands the bitstream selects are predicted (flags are 0 from band 40 on).
    const int16_t *tops = info.band_tops[0];
    const int bands = std::min<int>(info.total_bands, 127);
    for (int b = 0; b < bands; ++b) {
        if (frame.ltp_long_used[b]) continue;
        for (int i = b > 0 ? tops[b - 1] : 0; i < tops[b]; ++i) predicted[i] = 0.0f;
    }
    for (int i = 0; i < frame_length; ++i) coefs[i] += predicted[i];
}

void ltp_update_history(ltp_state &ltp, const float *first_half, const float *second_half) {
    int16_t *h = ltp.history;
    std::memmove(h, h + frame_length, 3 * frame_length * sizeof(int16_t));
    // Entries 2048.. held the previous frame's windowed second half: adding this frame's first
    // half completes it (the sum in single precision).
    float completed[frame_length];
    for (int i = 0; i < frame_length; ++i)
        completed[i] = float(h[2 * frame_length + i]) + first_half[i];
    pcm_from_float_block(completed, h + 2 * frame_length, frame_length);
    pcm_from_float_block(second_half, h + 3 * frame_length, frame_length);
}

void ltp_predict_and_update(transform_scratch &scratch, const window_info &info,
                            int window_sequence, const uint8_t shapes[2],
                            const ltp_side_data &frame, ltp_state &ltp, float *coefs) {
    ltp_predict(scratch, info, window_sequence, shapes, frame, ltp, coefs);

    // With a zero overlap the synthesis output is the windowed first half of the frame's
    // inverse transform and the overlap receives its windowed second half.
    float overlap[frame_length] = {};
    float first_half[frame_length];
    synthesize_frame(scratch, window_sequence, shapes, coefs, overlap, first_half);
    ltp_update_history(ltp, first_half, overlap);
}
