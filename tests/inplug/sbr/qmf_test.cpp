// The QMF banks: the FFT forms against the plain sums, and analysis then synthesis giving the
// core signal back at twice its rate, delayed by the banks' 578 output samples.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "filterbank/qmf.h"

TEST(Qmf, FastFormsMatchThePlainSums) {
    qmf_analysis_state a{}, a_ref{};
    qmf_synthesis_state s{}, s_ref{};
    qmf_analysis_reset(a);
    qmf_analysis_reset(a_ref);
    qmf_synthesis_reset(s);
    qmf_synthesis_reset(s_ref);
    uint32_t seed = 1;
    double worst = 0;
    for (int slot = 0; slot < 40; ++slot) {
        float in[32];
        for (float &v : in) {
            seed = seed * 1664525u + 1013904223u;
            v = float(int32_t(seed) >> 16);
        }
        float re[64], im[64], re_ref[32], im_ref[32];
        qmf_analysis_slot(a, in, re, im);
        qmf_analysis_slot_reference(a_ref, in, re_ref, im_ref);
        for (int k = 0; k < 32; ++k)
            worst = std::max(worst,
                             double(std::fabs(re[k] - re_ref[k]) + std::fabs(im[k] - im_ref[k])));
        // All 64 synthesis bands in use: the analysis bands and their mirror.
        for (int k = 32; k < 64; ++k) {
            re[k] = 0.5f * re[63 - k];
            im[k] = -0.25f * im[63 - k];
        }
        float out[64], out_ref[64];
        qmf_synthesis_slot(s, re, im, 64, out);
        qmf_synthesis_slot_reference(s_ref, re, im, out_ref);
        for (int k = 0; k < 64; ++k)
            worst = std::max(worst, double(std::fabs(out[k] - out_ref[k])));
    }
    // Values reach 2^15 and sums of some hundred of them: float rounding (relative 1e-5).
    EXPECT_LT(worst, 0.5);
}

TEST(Qmf, AnalysisThenSynthesisReconstructsAtTwiceTheRate) {
    qmf_analysis_state a{};
    qmf_synthesis_state s{};
    qmf_analysis_reset(a);
    qmf_synthesis_reset(s);
    const int slots = 200;
    for (const double f : {0.011, 0.1, 0.23, 0.4}) { // cycles per core sample
        SCOPED_TRACE(f);
        std::vector<float> out(64 * slots);
        for (int l = 0; l < slots; ++l) {
            float in[32], re[64] = {}, im[64] = {};
            for (int i = 0; i < 32; ++i)
                in[i] = float(10000 * std::sin(2 * M_PI * f * (32 * l + i)));
            qmf_analysis_slot(a, in, re, im);
            qmf_synthesis_slot(s, re, im, 32, &out[size_t(64 * l)]);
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
        // The banks are near-perfect: a gain within 0.3% of one (its ripple), aliasing some 60 dB
        // down.
        EXPECT_NEAR(gain, 1.0, 0.003);
        EXPECT_GT(10 * std::log10(sig / err), 55.0);
        qmf_analysis_reset(a);
        qmf_synthesis_reset(s);
    }
}
