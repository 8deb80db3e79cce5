// Long-term prediction: which history entries a lag reads, band selection, the history update
// and the equivalence of the two ways the frame driver can keep the history.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstring>
#include <random>

#include "filterbank/synthesis.h"
#include "pcm_convert.h"
#include "syntax/window_info.h"
#include "tools/ltp.h"

namespace {

// The transforms' work areas, as a decoder owns them.
transform_scratch scratch;

// Checks long-term prediction against a history of 4096 16-bit samples. A frame that is not
// eight-short moves the history down by 1024 entries: the old tail at 3072 plus the new windowed
// first half becomes finished samples at 2048, and the windowed second half becomes the new tail.
// Prediction transforms 2048 entries chosen by the lag and adds the flagged bands to the spectrum,
// so it has to run before the frame's own update. The last test runs three ways of keeping the
// history side by side and requires identical results.
constexpr int rate_44100 = 4;
constexpr float coef_index_7 = 1.369533f;

// Starts from a reset history with prediction present and the first 40 bands flagged; a test that
// needs the bands above has to set them itself.
struct ltp_fixture {
    band_layouts layouts{};
    ltp_state ltp{};
    ltp_side_data frame{};
    uint8_t shapes[2] = {0, 0};
    ltp_fixture() {
        build_window_info(layouts, rate_44100);
        reset_ltp_state(ltp);
        frame.ltp_data_present = 1;
        frame.ltp_coef = coef_index_7;
        for (int b = 0; b < 40; ++b) frame.ltp_long_used[b] = 1;
    }
    const window_info &info() const { return layouts.long_info; }
};

bool any_nonzero(const float *v, int n) {
    for (int i = 0; i < n; ++i)
        if (v[i] != 0.0f) return true;
    return false;
}

TEST(LtpState, ResetClearsEverything) {
    static ltp_state ltp;
    std::memset(&ltp, 0x5a, sizeof ltp);
    reset_ltp_state(ltp);
    static const ltp_state zero{};
    // Everything up to the kept frames, whose contents are dead once none is counted.
    EXPECT_EQ(std::memcmp(&ltp, &zero, offsetof(ltp_state, kept)), 0);
    EXPECT_EQ(ltp.kept_count, 0);
}

TEST(LtpPredict, LagSelectsTheDelayedHistory) {
    // A single non-zero history entry is predicted from exactly when it lies in the 2048
    // samples the lag delays the frame by: lag 0 reads entries 3072 to 4095 (the last frame's
    // windowed tail; the frame's second half is not decoded yet), lag 2047 entries 1025 to 3072.
    struct entry {
        int lag, history_entry;
        bool predicted;
    };
    const entry cases[] = {
        {0, 3071, false},   {0, 3072, true},     {0, 4095, true},     {2047, 1024, false},
        {2047, 1025, true}, {2047, 3072, true},  {2047, 3073, false}, {1000, 2071, false},
        {1000, 2072, true}, {1000, 4095, true},  {1024, 2047, false}, {1024, 2048, true},
        {1024, 4095, true}, {1023, 2048, false}, {1023, 2049, true},
    };
    for (const entry &c : cases) {
        SCOPED_TRACE(testing::Message() << "lag " << c.lag << " entry " << c.history_entry);
        ltp_fixture f;
        f.frame.ltp_lag = c.lag;
        f.ltp.history[c.history_entry] = 1000;
        float coefs[1024] = {};
        ltp_predict(scratch, f.info(), ONLY_LONG_SEQUENCE, f.shapes, f.frame, f.ltp, coefs);
        EXPECT_EQ(any_nonzero(coefs, 1024), c.predicted);
    }

    // The prediction is the coefficient times the delayed samples (zero past the history's
    // end), transformed.
    for (const int lag : {2047, 500}) {
        SCOPED_TRACE(lag);
        ltp_fixture f;
        for (int i = 0; i < 4096; ++i) f.ltp.history[i] = int16_t((i * 37) % 2001 - 1000);
        f.frame.ltp_lag = lag;
        for (int b = 0; b < 49; ++b) f.frame.ltp_long_used[b] = 1;
        float x[2048];
        for (int i = 0; i < 2048; ++i) {
            const int entry = 3072 - lag + i;
            x[i] = entry < 4096 ? coef_index_7 * float(f.ltp.history[entry]) : 0.0f;
        }
        float want[1024];
        time2freq_adapt(scratch, ONLY_LONG_SEQUENCE, f.shapes, x, want);
        float coefs[1024] = {};
        ltp_predict(scratch, f.info(), ONLY_LONG_SEQUENCE, f.shapes, f.frame, f.ltp, coefs);
        for (int i = 0; i < 1024; ++i) ASSERT_EQ(coefs[i], want[i]) << "line " << i;
    }
}

TEST(LtpPredict, OnlyFlaggedBandsArePredicted) {
    ltp_fixture f;
    for (int i = 0; i < 4096; ++i) f.ltp.history[i] = int16_t((i * 53) % 4001 - 2000);
    f.frame.ltp_lag = 300;
    for (int b = 0; b < 127; ++b) f.frame.ltp_long_used[b] = 1;
    float full[1024] = {};
    ltp_predict(scratch, f.info(), LONG_START_SEQUENCE, f.shapes, f.frame, f.ltp, full);

    for (int b = 0; b < 127; ++b) f.frame.ltp_long_used[b] = b < 40 && b % 3 == 0;
    float coefs[1024];
    for (float &c : coefs) c = 5.0f;
    ltp_predict(scratch, f.info(), LONG_START_SEQUENCE, f.shapes, f.frame, f.ltp, coefs);
    const int16_t *tops = f.info().band_tops[0];
    for (int b = 0; b < f.info().total_bands; ++b)
        for (int i = b ? tops[b - 1] : 0; i < tops[b]; ++i)
            ASSERT_EQ(coefs[i], f.frame.ltp_long_used[b] ? 5.0f + full[i] : 5.0f) << "band " << b;
    EXPECT_TRUE(any_nonzero(full + tops[38], 1024 - tops[38]));
}

TEST(LtpUpdate, FramesWithoutPredictionStillAdvanceTheHistory) {
    ltp_fixture f;
    f.frame.ltp_data_present = 0;
    f.frame.ltp_lag = 0;
    for (int i = 0; i < 4096; ++i) f.ltp.history[i] = int16_t(i - 2048);
    const ltp_state before = f.ltp;
    float coefs[1024] = {};
    ltp_predict_and_update(scratch, f.info(), ONLY_LONG_SEQUENCE, f.shapes, f.frame, f.ltp, coefs);
    EXPECT_FALSE(any_nonzero(coefs, 1024));
    // A silent frame: the history moves one frame down and the new tail is silent.
    for (int i = 0; i < 3072; ++i) ASSERT_EQ(f.ltp.history[i], before.history[i + 1024]);
    for (int i = 3072; i < 4096; ++i) ASSERT_EQ(f.ltp.history[i], 0);
}

TEST(LtpUpdate, EightShortFramesAdvanceTheHistoryWithoutPrediction) {
    // The history is the decoded signal, whatever the windows: from a silent history, a short
    // frame leaves the samples the output synthesis gives for it (from a silent overlap) and its
    // new overlap, and its spectrum unpredicted.
    ltp_fixture f;
    f.frame.ltp_lag = 100; // stale data of an earlier long frame: not used
    float coefs[1024];
    for (int i = 0; i < 1024; ++i) coefs[i] = float((i * 29) % 61 - 30) * 100.0f;
    float orig[1024];
    std::memcpy(orig, coefs, sizeof coefs);
    ltp_predict_and_update(scratch, f.layouts.short_info, EIGHT_SHORT_SEQUENCE, f.shapes, f.frame,
                           f.ltp, coefs);
    EXPECT_EQ(std::memcmp(coefs, orig, sizeof coefs), 0);
    float overlap[1024] = {};
    float out[1024];
    synthesize_frame(scratch, EIGHT_SHORT_SEQUENCE, f.shapes, orig, overlap, out);
    int16_t want[2048];
    pcm_from_float_block(out, want, 1024);
    pcm_from_float_block(overlap, want + 1024, 1024);
    for (int i = 0; i < 2048; ++i) ASSERT_EQ(f.ltp.history[i], 0) << "entry " << i;
    for (int i = 0; i < 2048; ++i) ASSERT_EQ(f.ltp.history[2048 + i], want[i]) << "entry " << i;
    EXPECT_TRUE(any_nonzero(out, 1024));
}

TEST(LtpUpdate, HistoryIsCompletedRoundedAndSaturated) {
    struct entry {
        int16_t previous_tail;
        float first_half;
        int16_t full;
        float second_half;
        int16_t tail;
    };
    // full is previous_tail + first_half and tail is second_half, both rounded with halves away
    // from zero and limited to 16 bits. 30000 + 5000 = 35000 becomes 32767; 2.5 becomes 3, where
    // rounding to even would give 2; 100 - 200.25 = -100.25 becomes -100.
    const entry cases[] = {
        {30000, 5000.0f, 32767, 40000.0f, 32767},
        {-30000, -5000.0f, -32768, -1e6f, -32768},
        {0, 0.5f, 1, 2.5f, 3},
        {0, -0.5f, -1, -2.5f, -3},
        {10, 0.49f, 10, 32767.4f, 32767},
        {-10, 1e9f, 32767, -32768.4f, -32768},
        {100, -200.25f, -100, -0.49f, 0},
    };
    ltp_state ltp{};
    for (int i = 0; i < 4096; ++i) ltp.history[i] = int16_t(i);
    float first[1024] = {};
    float second[1024] = {};
    for (size_t c = 0; c < std::size(cases); ++c) {
        ltp.history[3072 + c] = cases[c].previous_tail;
        first[c] = cases[c].first_half;
        second[c] = cases[c].second_half;
    }
    ltp_update_history(ltp, first, second);
    for (size_t c = 0; c < std::size(cases); ++c) {
        EXPECT_EQ(ltp.history[2048 + c], cases[c].full) << "case " << c;
        EXPECT_EQ(ltp.history[3072 + c], cases[c].tail) << "case " << c;
    }
    for (int i = 0; i < 2048; ++i) ASSERT_EQ(ltp.history[i], i + 1024);
    // Past the seven cases the first half is silent, so the old tail arrives unchanged: entry 2055
    // holds 3079.
    for (int i = 2048 + int(std::size(cases)); i < 3072; ++i) ASSERT_EQ(ltp.history[i], i + 1024);
}

TEST(LtpUpdate, HistoryFromTheOutputSynthesisEqualsTheScratchSynthesis) {
    // Path A: the full rule on scratch buffers. Path B: prediction, then the output synthesis
    // giving the windowed first half, then the update from it and the new overlap.
    band_layouts layouts{};
    build_window_info(layouts, rate_44100);
    const int sequences[] = {0, 0, 1, 2, 2, 3, 0, 1, 2, 3, 3, 0, 0};
    std::mt19937 rng(2024);
    std::uniform_real_distribution<float> spectrum(-1e5f, 1e5f);
    std::uniform_int_distribution<int> bit(0, 1);
    std::uniform_int_distribution<int> lag(0, 2047);

    ltp_side_data frame{}; // each frame's ltp_data, the same for all three
    ltp_state a{};
    ltp_state b{};
    static ltp_state c; // the lazy history: frames kept, folded when a prediction reads it
    reset_ltp_state(a);
    reset_ltp_state(b);
    reset_ltp_state(c);
    static float overlap[2048], overlap_c[2048];
    std::memset(overlap, 0, sizeof overlap);
    std::memset(overlap_c, 0, sizeof overlap_c);
    uint8_t shapes[2] = {0, 0};
    for (int seq : sequences) {
        SCOPED_TRACE(seq);
        shapes[0] = uint8_t(bit(rng));
        const window_info &info = window_info_for(layouts, seq);
        float coefs_a[1024];
        for (float &c : coefs_a) c = spectrum(rng);
        if (seq != EIGHT_SHORT_SEQUENCE) {
            frame.ltp_data_present = bit(rng);
            frame.ltp_lag = lag(rng);
            frame.ltp_coef = coef_index_7;
            for (int band = 0; band < 40; ++band) frame.ltp_long_used[band] = bit(rng);
        }
        float coefs_b[1024], coefs_c[1024];
        std::memcpy(coefs_b, coefs_a, sizeof coefs_a);
        std::memcpy(coefs_c, coefs_a, sizeof coefs_a);

        ltp_predict_and_update(scratch, info, seq, shapes, frame, a, coefs_a);

        ltp_predict(scratch, info, seq, shapes, frame, b, coefs_b);
        float out[1024];
        float windowed_first[1024];
        if (seq != EIGHT_SHORT_SEQUENCE) {
            synthesize_frame(scratch, seq, shapes, coefs_b, overlap, out, windowed_first);
            ltp_update_history(b, windowed_first, overlap);
        } else { // the output synthesis gives no halves of short windows: a synthesis of its own
            float zero[1024] = {};
            synthesize_frame(scratch, seq, shapes, coefs_b, zero, windowed_first);
            ltp_update_history(b, windowed_first, zero);
            synthesize_frame(scratch, seq, shapes, coefs_b, overlap, out);
        }

        float out_c[1024];
        if (seq != EIGHT_SHORT_SEQUENCE) {
            if (frame.ltp_data_present) {
                ltp_fold_history(scratch, c);
                ltp_predict(scratch, info, seq, shapes, frame, c, coefs_c);
            }
            if (bit(rng)) { // as when temporal noise shaping changes the spectrum afterwards
                ltp_keep_spectrum(c, seq, shapes, coefs_c);
                synthesize_frame(scratch, seq, shapes, coefs_c, overlap_c, out_c);
            } else {
                ltp_kept_frame &k = ltp_keep_frame(c);
                synthesize_frame(scratch, seq, shapes, coefs_c, overlap_c, out_c, k.first);
                std::memcpy(k.second, overlap_c, sizeof k.second);
            }
        } else {
            ltp_keep_spectrum(c, seq, shapes, coefs_c);
            synthesize_frame(scratch, seq, shapes, coefs_c, overlap_c, out_c);
        }
        advance_window_shape(shapes);

        ASSERT_EQ(std::memcmp(coefs_a, coefs_b, sizeof coefs_a), 0);
        ASSERT_EQ(std::memcmp(coefs_a, coefs_c, sizeof coefs_a), 0);
        ASSERT_EQ(std::memcmp(a.history, b.history, sizeof a.history), 0);
    }
    ltp_fold_history(scratch, c);
    EXPECT_EQ(std::memcmp(a.history, c.history, sizeof a.history), 0);
    // The history holds real signal, not silence.
    int loud = 0;
    for (int16_t h : a.history) loud += std::abs(h) > 100;
    EXPECT_GT(loud, 1000);
}

} // namespace
