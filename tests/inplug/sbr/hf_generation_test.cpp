// HF generation against a plain form of the covariance-method predictor summed in long double:
// bands of noise, and a band holding one steady tone, whose nearly singular covariance matrix
// leaves the predictor to the sums' rounding unless they are exact enough.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <memory>

#include "sbr/sbr_decoder.h"

namespace {

using cld = std::complex<long double>;

// One band's source slots as the generator reads them.
cld slot(const sbr_channel_state &s, int n, int k) {
    return {s.xlow_re[n][k], s.xlow_im[n][k]};
}

// The band's patched slots by the predictor of its 38 slots, scaled by the chirp factor `bw`.
void plain_generate(const sbr_channel_state &s, int k, long double bw, int first, int last,
                    std::vector<cld> &out) {
    cld phi[3][3] = {};
    for (int n = 2; n < SBR_XLOW_SLOTS; ++n)
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                phi[i][j] += slot(s, n - i, k) * std::conj(slot(s, n - j, k));
    const long double p11 = phi[1][1].real(), p22 = phi[2][2].real();
    const long double det = p22 * p11 - std::norm(phi[1][2]) / (1.0L + 1e-6L);
    cld a1 = det != 0 ? (phi[0][1] * phi[1][2] - phi[0][2] * p11) / det : cld(0);
    cld a0 = p11 != 0 ? -(phi[0][1] + a1 * std::conj(phi[1][2])) / p11 : cld(0);
    if (std::norm(a0) >= 16 || std::norm(a1) >= 16) a0 = a1 = 0;
    out.clear();
    for (int l = first; l < last; ++l)
        out.push_back(slot(s, l, k) + bw * a0 * slot(s, l - 1, k) +
                      bw * bw * a1 * slot(s, l - 2, k));
}

} // namespace

TEST(SbrHfGeneration, MatchesPlainPredictorOnNoiseAndOnASteadyTone) {
    auto s = std::make_unique<sbr_channel_state>();
    *s = sbr_channel_state{};
    sbr_freq_tables t{};
    t.kx = 16;
    t.num_patches = 1;
    t.patch_start[0] = 4;
    t.patch_subbands[0] = 8; // bands 16..23 from 4..11
    t.n_q = 1;
    t.f_noise[0] = 16;
    t.f_noise[1] = 24;
    sbr_channel_data d{};
    d.num_env = 1;
    d.t_e[0] = 0;
    d.t_e[1] = 16;
    d.invf_mode[0] = 3; // strong whitening
    // Band 7: a steady tone with rounding-sized noise; the others: noise.
    uint32_t seed = 12345;
    auto noise = [&] {
        seed = seed * 1664525u + 1013904223u;
        return float(int32_t(seed >> 8) - (1 << 23)) / float(1 << 23);
    };
    for (int n = 0; n < SBR_XLOW_SLOTS; ++n)
        for (int k = 0; k < 32; ++k) {
            if (k == 7) {
                s->xlow_re[n][k] = 3000.0f * std::cos(0.37f * float(n)) + 0.01f * noise();
                s->xlow_im[n][k] = 3000.0f * std::sin(0.37f * float(n)) + 0.01f * noise();
            } else {
                s->xlow_re[n][k] = 1000.0f * noise();
                s->xlow_im[n][k] = 1000.0f * noise();
            }
        }
    sbr_hf_generate(*s, t, d, true);
    // From a reset, the chirp factor of mode 3 is 0.90625 * 0.98.
    const long double bw = 0.90625L * 0.98L;
    const int first = 2 * d.t_e[0] + SBR_T_HFADJ, last = 2 * d.t_e[1] + SBR_T_HFADJ;
    std::vector<cld> ref;
    for (int x = 0; x < 8; ++x) {
        SCOPED_TRACE(x);
        const int src = 4 + x, k = 16 + x;
        plain_generate(*s, src, bw, first, last, ref);
        long double sig = 0, err = 0;
        for (int l = first; l < last; ++l) {
            const cld r = ref[size_t(l - first)];
            sig += std::norm(r);
            err += std::norm(cld(s->xhigh_re[l][k], s->xhigh_im[l][k]) - r);
        }
        EXPECT_GT(10 * std::log10(double(sig / (err + 1e-30L))), 90.0);
    }
}
