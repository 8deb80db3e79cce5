// Backward-adaptive prediction: the 16-bit float forms, a predictor following a sinusoidal line,
// and which predictors a frame runs, predicts with and resets.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>

#include "syntax/codebook_ids.h"
#include "syntax/window_info.h"
#include "tools/main_prediction.h"
#include "vector_levels.h"

namespace {

constexpr int rate_44100 = 4;

float from_bits(uint32_t u) {
    return std::bit_cast<float>(u);
}

TEST(MainPredictionRounding, KeepsTheUpperSixteenBits) {
    struct entry {
        uint32_t in, truncated, rounded;
    };
    const entry cases[] = {
        {0x3F800000u, 0x3F800000u, 0x3F800000u}, // 1.0: exact
        {0x3F807FFFu, 0x3F800000u, 0x3F800000u}, // just below half of the lowest kept bit
        {0x3F808000u, 0x3F800000u, 0x3F810000u}, // exactly half: away from zero
        {0xBF808000u, 0xBF800000u, 0xBF810000u}, // the same for a negative value
        {0x3F818000u, 0x3F810000u, 0x3F820000u}, // half above an odd kept value: up
        {0x3FFF8000u, 0x3FFF0000u, 0x40000000u}, // the carry reaches the exponent: 2.0
        {0x3FFFFFFFu, 0x3FFF0000u, 0x40000000u}, {0x00000000u, 0x00000000u, 0x00000000u},
        {0x80000000u, 0x80000000u, 0x80000000u}, // -0 stays -0
    };
    for (const entry &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.in);
        EXPECT_EQ(std::bit_cast<uint32_t>(prediction_truncate(from_bits(c.in))), c.truncated);
        EXPECT_EQ(std::bit_cast<uint32_t>(prediction_round(from_bits(c.in))), c.rounded);
    }
    // In values: 1 + 2^-8 lies halfway between 1 and 1 + 2^-7.
    EXPECT_EQ(prediction_round(1.00390625f), 1.0078125f);
    EXPECT_EQ(prediction_truncate(1.00390625f), 1.0f);
    EXPECT_EQ(prediction_round(-3.0f), -3.0f);
}

TEST(MainPredictionLimits, TableAndTheLinesItCovers) {
    const int want[12] = {33, 33, 38, 40, 40, 40, 41, 41, 37, 37, 37, 34};
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(main_prediction_band_limit(i), want[i]) << i;
        band_layouts l{};
        build_window_info(l, i);
        ASSERT_LE(want[i], l.long_info.total_bands) << i;
        EXPECT_LE(l.long_info.band_tops[0][want[i] - 1], MAIN_PREDICTION_LINES) << i;
    }
    for (int i : {-1, 12, 15}) EXPECT_EQ(main_prediction_band_limit(i), 0) << i;
}

// A line that rotates like the coefficient of a steady tone from frame to frame.
float tone_line(int n) {
    return float(1000.0 * std::cos(0.7 * n + 0.3));
}

TEST(MainPredictor, FollowsASinusoidalLine) {
    auto s = std::make_unique<main_prediction_state>();
    reset_main_prediction(*s);
    double early = 0, late = 0, energy = 0;
    for (int n = 0; n < 200; ++n) {
        float coef = tone_line(n);
        const float predicted = main_predict_line(*s, 0, &coef, false);
        EXPECT_EQ(coef, tone_line(n)); // not added: the line keeps its value
        const double e = double(coef) - predicted;
        if (n < 5) early += e * e;
        if (n >= 150) late += e * e, energy += double(coef) * coef;
    }
    EXPECT_GT(early, 5 * 1e5); // a fresh predictor predicts nothing
    // Converged: the prediction error is more than 13 dB below the line (the attenuation of the
    // lattice keeps it from vanishing).
    EXPECT_LT(late, 0.05 * energy);

    // Added (as a decoder does with prediction_used): the transmitted residual plus the
    // prediction gives the line back.
    auto probe = std::make_unique<main_prediction_state>();
    std::memcpy(probe.get(), s.get(), sizeof *s);
    float ignored = 0;
    const float predicted = main_predict_line(*probe, 0, &ignored, false);
    const float residual = tone_line(200) - predicted;
    float coef = residual;
    EXPECT_EQ(main_predict_line(*s, 0, &coef, true), predicted);
    EXPECT_EQ(coef, residual + predicted);
    EXPECT_NEAR(coef, tone_line(200), 1e-3);
}

class MainPredictorLevel : public VectorLevelTest {};

TEST(MainPredictor, StateIsKeptToSixteenBitFloats) {
    auto s = std::make_unique<main_prediction_state>();
    reset_main_prediction(*s);
    for (int n = 0; n < 20; ++n) {
        float coef = tone_line(n) + 0.123f;
        main_predict_line(*s, 7, &coef, true);
    }
    for (const float *v : {s->r0, s->r1, s->cor0, s->cor1, s->var0, s->var1}) {
        EXPECT_EQ(std::bit_cast<uint32_t>(v[7]) & 0xFFFFu, 0u);
        EXPECT_NE(v[7], 0.0f);
    }
}

TEST_P(MainPredictorLevel, LinesAtOnceEqualLineByLine) {
    // Random states and lines, fresh and silent predictors (energies at and below 1) among them,
    // through the form of every level the processor runs.
    const vector_level level = GetParam();
    SCOPED_TRACE(vector_level_name(level));
    const main_predict_lines_fn lines_at_once = main_predict_lines_at(level);
    auto fast = std::make_unique<main_prediction_state>();
    auto plain = std::make_unique<main_prediction_state>();
    reset_main_prediction(*fast);
    uint32_t seed = 99;
    auto next = [&seed] { return (seed = seed * 1664525u + 1013904223u) >> 8; };
    auto value = [&] { return prediction_truncate((float(next() % 20001) - 10000.0f) * 0.37f); };
    for (int i = 0; i < MAIN_PREDICTION_LINES; i += 2) {
        fast->r0[i] = value(), fast->r1[i] = value();
        fast->cor0[i] = value(), fast->cor1[i] = value();
        fast->var0[i] = std::fabs(value()) + float(i % 3), fast->var1[i] = std::fabs(value());
    }
    std::memcpy(plain.get(), fast.get(), sizeof *fast);
    for (int frame = 0; frame < 6; ++frame) {
        int32_t add[MAIN_PREDICTION_LINES];
        float a[MAIN_PREDICTION_LINES], b[MAIN_PREDICTION_LINES];
        for (int i = 0; i < MAIN_PREDICTION_LINES; ++i) {
            add[i] = int32_t(next() & 1);
            a[i] = b[i] = (i + frame) % 7 == 0 ? 0.0f : value() * 0.01f;
        }
        const int end = 1024 - 37 * frame; // whole runs and a remainder
        lines_at_once(*fast, end, add, a);
        for (int i = 0; i < end; ++i) main_predict_line(*plain, i, &b[i], add[i] != 0);
        ASSERT_EQ(std::memcmp(a, b, sizeof a), 0) << frame;
        ASSERT_EQ(std::memcmp(fast.get(), plain.get(), sizeof *fast), 0) << frame;
    }
}

bool is_reset(const main_prediction_state &s, int i) {
    return s.r0[i] == 0 && s.r1[i] == 0 && s.cor0[i] == 0 && s.cor1[i] == 0 && s.var0[i] == 1 &&
           s.var1[i] == 1;
}

struct frame_fixture {
    band_layouts layouts{};
    std::unique_ptr<main_prediction_state> state = std::make_unique<main_prediction_state>();
    main_prediction_data data{};
    uint8_t codebooks[128] = {};
    float coefs[1024];
    int limit = main_prediction_band_limit(rate_44100);
    frame_fixture() {
        build_window_info(layouts, rate_44100);
        reset_main_prediction(*state);
        for (int i = 0; i < 1024; ++i) codebooks[i % 128] = 1;
        // Some frames of a rotating spectrum, so every predictor below the limit has state.
        for (int n = 0; n < 8; ++n) {
            fill(n);
            run();
        }
    }
    void fill(int n) {
        for (int i = 0; i < 1024; ++i) coefs[i] = float(500.0 * std::cos(0.9 * n + 0.01 * i));
    }
    void run(bool eight_short = false) {
        apply_main_prediction(*state, data, eight_short, tops(), limit, codebooks, coefs);
    }
    const int16_t *tops() const { return layouts.long_info.band_tops[0]; }
    int band_lo(int b) const { return b ? tops()[b - 1] : 0; }
};

TEST(MainPredictionFrame, ResetGroupClearsExactlyItsLines) {
    for (int group : {1, 5, 30}) {
        SCOPED_TRACE(group);
        frame_fixture fx;
        const int lines = fx.tops()[fx.limit - 1];
        fx.data.present = 1;
        fx.data.reset_group = uint8_t(group);
        fx.fill(8);
        fx.run();
        for (int i = 0; i < lines; ++i)
            ASSERT_EQ(is_reset(*fx.state, i), (i - (group - 1)) % 30 == 0) << "line " << i;
    }
}

TEST(MainPredictionFrame, PredictsOnlyUsedBandsBelowTheLimit) {
    frame_fixture fx;
    auto before = std::make_unique<main_prediction_state>();
    std::memcpy(before.get(), fx.state.get(), sizeof *before);
    fx.data.present = 1;
    fx.data.band_count = 20; // max_sfb 20
    fx.data.used[3] = 1;
    fx.data.used[19] = 1;
    fx.fill(8);
    float plain[1024];
    std::memcpy(plain, fx.coefs, sizeof plain);
    fx.run();
    const int lines = fx.tops()[fx.limit - 1];
    for (int b = 0; b < fx.limit; ++b) {
        const bool predicted = b == 3 || b == 19;
        for (int i = fx.band_lo(b); i < fx.tops()[b]; ++i) {
            ASSERT_EQ(fx.coefs[i] != plain[i], predicted) << "band " << b << " line " << i;
            // Every predictor below the limit runs, used or not.
            float coef = plain[i];
            main_predict_line(*before, i, &coef, predicted);
            ASSERT_EQ(coef, fx.coefs[i]) << "line " << i;
            ASSERT_EQ(before->r0[i], fx.state->r0[i]) << "line " << i;
            ASSERT_EQ(before->var1[i], fx.state->var1[i]) << "line " << i;
        }
    }
    for (int i = lines; i < 1024; ++i) {
        ASSERT_EQ(fx.coefs[i], plain[i]) << "line " << i;
        ASSERT_TRUE(is_reset(*fx.state, i)) << "line " << i;
    }

    // Without predictor_data_present nothing is added, whatever the flags say.
    frame_fixture off;
    off.data.used[3] = 1;
    off.data.band_count = 20;
    off.fill(8);
    std::memcpy(plain, off.coefs, sizeof plain);
    off.run();
    EXPECT_EQ(std::memcmp(plain, off.coefs, sizeof plain), 0);
}

TEST(MainPredictionFrame, NoiseBandsAndEightShortFramesReset) {
    frame_fixture fx;
    fx.data.present = 1;
    fx.data.band_count = 40;
    for (int b = 0; b < 40; ++b) fx.data.used[b] = 1;
    fx.codebooks[10] = NOISE_HCB;
    fx.codebooks[12] = NOISE_HCB_PAIRED;
    fx.fill(8);
    float plain[1024];
    std::memcpy(plain, fx.coefs, sizeof plain);
    fx.run();
    for (int b : {10, 12})
        for (int i = fx.band_lo(b); i < fx.tops()[b]; ++i) {
            ASSERT_EQ(fx.coefs[i], plain[i]) << "noise band " << b << " is not predicted";
            ASSERT_TRUE(is_reset(*fx.state, i)) << "line " << i;
        }
    ASSERT_FALSE(is_reset(*fx.state, fx.band_lo(11)));

    // An eight-short frame leaves the spectrum and resets every predictor.
    std::memcpy(plain, fx.coefs, sizeof plain);
    fx.run(true);
    EXPECT_EQ(std::memcmp(plain, fx.coefs, sizeof plain), 0);
    for (int i = 0; i < MAIN_PREDICTION_LINES; ++i) ASSERT_TRUE(is_reset(*fx.state, i)) << i;
}

} // namespace

INSTANTIATE_VECTOR_LEVELS(MainPredictorLevel);
