// The decorrelator: on steady noise its output has the input's power and little correlation with
// it; after a click the delayed copies of the click are attenuated (transient attenuation).
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <vector>

#include "ps/ps_stages.h"

namespace {

using cf = std::complex<double>;

// Drives the decorrelator with noise and records input and output of every slot. The records grow
// over all frames, so index n is the slot counted from the start of the run, and output can be
// compared with input a known delay earlier.
struct decorrelator_run {
    // One state shared by all runs and reset by each constructor, so only one run may be in use at
    // a time.
    static inline ps_state ps;
    std::mt19937 rng{5};
    // Per slot and hybrid band: input and output.
    std::vector<std::vector<cf>> s, d;
    // The layout is chosen after ps_init and ps_start, so that the value set here is the one in
    // force for the first slot.
    explicit decorrelator_run(bool is34) {
        ps_init(ps);
        ps_start(ps);
        ps.is34 = is34;
    }
    // One frame of noise with amplitude `level(slot)`.
    template <class F> void frame(F level) {
        std::normal_distribution<float> g;
        const ps_layout &lay = ps_layout_of(ps.is34);
        for (int n = 0; n < PS_MAX_SLOTS; ++n) {
            // The number of slots recorded so far is the slot's index in the whole run, which lets
            // a caller place a click at an exact slot.
            const float a = level(int(s.size()));
            std::vector<cf> sv(size_t(lay.bands)), dv(size_t(lay.bands));
            // The row is asked for again in every slot, before ps_decorrelate is called: the call
            // takes its input from the state, not from an argument.
            const int row = ps_signal_row(ps);
            for (int k = 0; k < lay.bands; ++k) {
                ps.s_re[row][k] = a * g(rng);
                ps.s_im[row][k] = a * g(rng);
                sv[size_t(k)] = cf(ps.s_re[row][k], ps.s_im[row][k]);
            }
            float dr[PS_MAX_HYBRID], di[PS_MAX_HYBRID];
            ps_decorrelate(ps, ps_layout_of(ps.is34).bands, dr, di);
            for (int k = 0; k < lay.bands; ++k) dv[size_t(k)] = cf(dr[k], di[k]);
            s.push_back(sv);
            d.push_back(dv);
        }
    }
};

class DecorrelatorLayouts : public ::testing::TestWithParam<bool> {};

// Power and correlation are summed over many slots and bands, since single noise samples say
// little about either.
TEST_P(DecorrelatorLayouts, SteadyNoiseKeepsItsPowerAndLosesItsCorrelation) {
    decorrelator_run run(GetParam());
    for (int f = 0; f < 12; ++f) run.frame([](int) { return 1.0f; });
    const ps_layout &lay = ps_layout_of(GetParam());
    // Over the all-pass bands and over the delayed bands, after the first frames.
    for (int region = 0; region < 2; ++region) {
        const int k0 = region ? lay.allpass_end : 0, k1 = region ? lay.bands : lay.allpass_end;
        double ps_ = 0, pd = 0;
        cf cross = 0;
        // The first 64 slots are left out, because the delays start without signal and would lower
        // the output power.
        for (size_t n = 64; n < run.s.size(); ++n)
            for (int k = k0; k < k1; ++k) {
                ps_ += std::norm(run.s[n][size_t(k)]);
                pd += std::norm(run.d[n][size_t(k)]);
                // For unrelated signals these products cancel out and the sum stays near zero; an
                // output equal to its input would give a ratio of 1 below.
                cross += run.s[n][size_t(k)] * std::conj(run.d[n][size_t(k)]);
            }
        EXPECT_NEAR(pd / ps_, 1.0, 0.08) << "region " << region;
        EXPECT_LT(std::abs(cross) / ps_, 0.05) << "region " << region;
    }
}

TEST_P(DecorrelatorLayouts, ClickTailIsAttenuated) {
    const bool is34 = GetParam();
    const ps_layout &lay = ps_layout_of(is34);
    // Quiet noise with one slot 30 dB louder in frame 4.
    const int click = 4 * PS_MAX_SLOTS + 3;
    decorrelator_run run(is34);
    // An amplitude of 31.6 is a power of about 1000, or 30 dB. The frames before the click let the
    // decorrelator settle, and those after it leave room for the tail.
    for (int f = 0; f < 6; ++f) run.frame([&](int n) { return n == click ? 31.6f : 1.0f; });
    // The 14-slot delay bands: the click arrives 14 slots later, far weaker than it went in.
    double in = 0, out = 0, steady_in = 0, steady_out = 0;
    for (int k = lay.allpass_end; k < lay.long_delay_end; ++k) {
        in += std::norm(run.s[click][size_t(k)]);
        // The output is read 14 slots after the click, where a plain delay would return it whole,
        // a ratio of 1.
        out += std::norm(run.d[click + 14][size_t(k)]);
        // The same measurement on a slot 40 before the click, whose output comes 26 slots before
        // it. A ratio near 1 shows that the delay is right and that the loss seen at the click
        // comes from attenuation.
        steady_in += std::norm(run.s[click - 40][size_t(k)]);
        steady_out += std::norm(run.d[click - 40 + 14][size_t(k)]);
    }
    EXPECT_NEAR(steady_out / steady_in, 1.0, 0.05);
    EXPECT_LT(out / in, 0.05);
    // The all-pass bands: the tail after the click holds far less than the click's power.
    double tail = 0, click_power = 0;
    for (int k = 0; k < lay.allpass_end; ++k) {
        click_power += std::norm(run.s[click][size_t(k)]);
        // Sums ten slots, from click + 2 to click + 11, so the limit below is on the whole tail
        // and not on a single slot.
        for (int n = click + 2; n < click + 12; ++n) tail += std::norm(run.d[size_t(n)][size_t(k)]);
    }
    EXPECT_LT(tail / click_power, 0.1);
}

INSTANTIATE_TEST_SUITE_P(Layouts, DecorrelatorLayouts, ::testing::Values(false, true),
                         [](const auto &info) { return info.param ? "bands34" : "bands20"; });

} // namespace

namespace {

// Every vector level's decorrelator and mixing give the plain forms' floats, bit for bit.
TEST(PsVectorForms, EveryLevelGivesThePlainFloats) {
    // The plain level is the reference and is skipped, as is a level that vector_level_runs turns
    // down.
    for (vector_level level : all_vector_levels) {
        if (level == vector_level::plain || !vector_level_runs(level)) continue;
        SCOPED_TRACE(vector_level_name(level));
        for (bool is34 : {false, true}) {
            // Two states, because the decorrelator carries history from slot to slot: a follows
            // the plain form and b the level under test, on equal input. Being static, they are
            // set up again for each level and layout.
            static ps_state a, b;
            ps_init(a), ps_init(b);
            ps_start(a), ps_start(b);
            a.is34 = b.is34 = is34;
            const ps_layout &lay = ps_layout_of(is34);
            std::mt19937 rng(9);
            std::normal_distribution<float> g;
            static ps_band_matrices m;
            for (int i = 0; i < 4; ++i)
                for (int k = 0; k < PS_MAX_HYBRID; ++k)
                    m.h_re[i][k] = g(rng), m.dh_re[i][k] = g(rng), m.h_im[i][k] = g(rng),
                    m.dh_im[i][k] = g(rng);
            // Running over several frames lets a deviation in the kept history show up in later
            // slots.
            for (int n = 0; n < 3 * PS_MAX_SLOTS; ++n) {
                const int ra = ps_signal_row(a), rb = ps_signal_row(b);
                for (int k = 0; k < lay.bands; ++k) {
                    // Slots 0, 17, 34 and so on are 30 times louder, so that the transient
                    // attenuation is exercised too.
                    const float scale = n % 17 == 0 ? 30.0f : 1.0f; // now and then a click
                    a.s_re[ra][k] = b.s_re[rb][k] = scale * g(rng);
                    a.s_im[ra][k] = b.s_im[rb][k] = scale * g(rng);
                }
                float da_re[PS_MAX_HYBRID], da_im[PS_MAX_HYBRID], db_re[PS_MAX_HYBRID],
                    db_im[PS_MAX_HYBRID];
                ps_decorrelate_at(vector_level::plain, a, lay.bands, da_re, da_im);
                ps_decorrelate_at(level, b, lay.bands, db_re, db_im);
                for (int k = 0; k < lay.bands; ++k)
                    ASSERT_TRUE(da_re[k] == db_re[k] && da_im[k] == db_im[k]) << is34 << " " << k;
                float out[2][4][PS_QMF_BANDS];
                for (int phases = 0; phases < 2; ++phases) {
                    // Both mixing calls get the signal and the plain decorrelator's output from
                    // the same arrays, so a difference can only come from the mixing.
                    ps_mix_slot_at(vector_level::plain, lay, lay.bands, m, 0.3f, phases, a.s_re[ra],
                                   a.s_im[ra], da_re, da_im, out[0][0], out[0][1], out[0][2],
                                   out[0][3]);
                    ps_mix_slot_at(level, lay, lay.bands, m, 0.3f, phases, a.s_re[ra], a.s_im[ra],
                                   da_re, da_im, out[1][0], out[1][1], out[1][2], out[1][3]);
                    // The arrays in out have no initial values, so each call must fill all
                    // PS_QMF_BANDS entries of its four outputs for this comparison to hold.
                    for (int i = 0; i < 4; ++i)
                        for (int p = 0; p < PS_QMF_BANDS; ++p)
                            ASSERT_EQ(out[0][i][p], out[1][i][p]) << is34 << " " << p;
                }
            }
        }
    }
}

} // namespace
