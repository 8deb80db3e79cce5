// The QMF banks: the frame forms against the plain sums slot by slot, and analysis then
// synthesis giving the core signal back at twice its rate, delayed by the banks' 578 output
// samples.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "filterbank/qmf.h"

TEST(Qmf, FrameFormsMatchThePlainSums) {
    qmf_analysis_state a{}, a_ref{};
    qmf_synthesis_state s{}, s_ref{};
    qmf_analysis_reset(a);
    qmf_analysis_reset(a_ref);
    qmf_synthesis_reset(s);
    qmf_synthesis_reset(s_ref);
    uint32_t seed = 1;
    double worst_analysis = 0, worst_synthesis = 0;
    for (int frame = 0; frame < 3; ++frame) {
        float in[1024];
        for (float &v : in) {
            seed = seed * 1664525u + 1013904223u;
            v = float(int32_t(seed) >> 16);
        }
        float re[32][64], im[32][64];
        qmf_analysis_frame(a, in, re[0], im[0], 64);
        for (int l = 0; l < 32; ++l) {
            float re_ref[32], im_ref[32];
            qmf_analysis_slot_reference(a_ref, in + 32 * l, re_ref, im_ref);
            for (int k = 0; k < 32; ++k)
                worst_analysis = std::max(worst_analysis, double(std::fabs(re[l][k] - re_ref[k]) +
                                                                 std::fabs(im[l][k] - im_ref[k])));
            // All 64 synthesis bands in use: the analysis bands and a mirror of them.
            for (int k = 32; k < 64; ++k) {
                re[l][k] = 0.5f * re[l][63 - k];
                im[l][k] = -0.25f * im[l][63 - k];
            }
        }
        float out[2048];
        qmf_synthesis_frame(s, re, im, out);
        for (int l = 0; l < 32; ++l) {
            float out_ref[64];
            qmf_synthesis_slot_reference(s_ref, re[l], im[l], out_ref);
            for (int k = 0; k < 64; ++k)
                worst_synthesis =
                    std::max(worst_synthesis, double(std::fabs(out[64 * l + k] - out_ref[k])));
        }
    }
    // Values reach 2^15 and the bands some 2^20: float rounding (relative 1e-6 or so).
    EXPECT_LT(worst_analysis, 4.0);
    EXPECT_LT(worst_synthesis, 0.5);
}

TEST(Qmf, AnalysisThenSynthesisReconstructsAtTwiceTheRate) {
    const int frames = 8;
    for (const double f : {0.011, 0.1, 0.23, 0.4}) { // cycles per core sample
        SCOPED_TRACE(f);
        qmf_analysis_state a{};
        qmf_synthesis_state s{};
        qmf_analysis_reset(a);
        qmf_synthesis_reset(s);
        std::vector<float> out(2048 * frames);
        for (int fr = 0; fr < frames; ++fr) {
            float in[1024], re[32][64] = {}, im[32][64] = {};
            for (int i = 0; i < 1024; ++i)
                in[i] = float(10000 * std::sin(2 * M_PI * f * (1024 * fr + i)));
            qmf_analysis_frame(a, in, re[0], im[0], 64);
            qmf_synthesis_frame(s, re, im, &out[size_t(2048 * fr)]);
        }
        double sig = 0, cross = 0;
        for (int i = 4000; i < 12000; ++i) {
            const double want = 10000 * std::sin(2 * M_PI * f / 2 * (i - 578));
            sig += want * want;
            cross += out[size_t(i)] * want;
        }
        const double gain = cross / sig;
        double err = 0;
        for (int i = 4000; i < 12000; ++i) {
            const double want = gain * 10000 * std::sin(2 * M_PI * f / 2 * (i - 578));
            err += (out[size_t(i)] - want) * (out[size_t(i)] - want);
        }
        // The banks are near-perfect: a gain within 0.3% of one (its ripple), aliasing some 60
        // dB down.
        EXPECT_NEAR(gain, 1.0, 0.003);
        EXPECT_GT(10 * std::log10(sig / err), 55.0);
    }
}
