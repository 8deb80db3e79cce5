// Decorrelation: a signal with the mono signal's spectrum and time envelope but little
// correlation with it, which the mixing adds to make the two sides differ.
//
// Low hybrid bands go through a delay of two slots, a fractional delay (a phase per band) and
// three all-pass links whose own fractional delays and gains differ; the middle bands are delayed
// by 14 slots, the highest by one. The link gains fall off with frequency (the decay slope).
// Before transients the delayed signal would smear: a detector per parameter band compares the
// band's power with its decaying peak and attenuates the decorrelated signal when the peak has
// just been passed.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "ps/ps_stages.h"
#include "ps/ps_tables.h"

namespace {

constexpr double pi = 3.14159265358979323846;
constexpr int link_delay[PS_ALLPASS_LINKS] = {3, 4, 5};
// Link gains a(m) = exp(-d(m) / 7).
constexpr float link_gain[PS_ALLPASS_LINKS] = {0.65143905753106f, 0.56471812200776f,
                                               0.48954165955695f};
constexpr int decay_cutoff = 3;      // QMF bands with full link gain
constexpr float decay_slope = 0.05f; // gain lost per QMF band above

// Per layout: the phases and gains of each all-pass band.
struct decorrelator_constants {
    float phi_re[PS_MAX_ALLPASS], phi_im[PS_MAX_ALLPASS];
    float q_re[PS_ALLPASS_LINKS][PS_MAX_ALLPASS], q_im[PS_ALLPASS_LINKS][PS_MAX_ALLPASS];
    float gain[PS_ALLPASS_LINKS][PS_MAX_ALLPASS];

    explicit decorrelator_constants(bool is34) {
        const ps_layout &lay = ps_layout_of(is34);
        for (int k = 0; k < lay.allpass_end; ++k) {
            const double f = ps_hybrid_centre(is34, k);
            phi_re[k] = float(std::cos(-pi * ps_fractional_delay_q_phi * f));
            phi_im[k] = float(std::sin(-pi * ps_fractional_delay_q_phi * f));
            const int p = ps_qmf_of_hybrid(is34, k);
            const float slope =
                p <= decay_cutoff ? 1.0f : std::max(0.0f, 1.0f - decay_slope * (p - decay_cutoff));
            for (int m = 0; m < PS_ALLPASS_LINKS; ++m) {
                q_re[m][k] = float(std::cos(-pi * ps_fractional_delay_q[m] * f));
                q_im[m][k] = float(std::sin(-pi * ps_fractional_delay_q[m] * f));
                gain[m][k] = link_gain[m] * slope;
            }
        }
    }
};

const decorrelator_constants &constants(bool is34) {
    static const decorrelator_constants c20(false), c34(true);
    return is34 ? c34 : c20;
}

} // namespace

void ps_decorrelate(ps_state &ps, float *d_re, float *d_im) {
    const ps_layout &lay = ps_layout_of(ps.is34);
    const decorrelator_constants &c = constants(ps.is34);
    const uint32_t t = ps.slot_count;
    auto signal = [&](int back, const float *&re, const float *&im) {
        const int row = int((t - uint32_t(back)) % PS_SIGNAL_ROWS);
        re = ps.s_re[row], im = ps.s_im[row];
    };
    const float *s_re, *s_im;
    signal(0, s_re, s_im);

    // Transient attenuation per parameter band.
    float power[PS_MAX_PAR] = {};
    for (int k = 0; k < lay.bands; ++k) power[lay.par[k]] += s_re[k] * s_re[k] + s_im[k] * s_im[k];
    float gain[PS_MAX_PAR];
    for (int i = 0; i < lay.pars; ++i) {
        float &peak = ps.peak_decay_nrg[i];
        peak = std::max(peak * ps_peak_decay_alpha, power[i]);
        ps.smooth_nrg[i] += ps_transient_smoothing_a * (power[i] - ps.smooth_nrg[i]);
        ps.smooth_peak_diff[i] +=
            ps_transient_smoothing_a * (peak - power[i] - ps.smooth_peak_diff[i]);
        const float diff = ps_transient_impact_gamma * ps.smooth_peak_diff[i];
        gain[i] = diff <= ps.smooth_nrg[i] ? 1.0f : ps.smooth_nrg[i] / diff;
    }

    // All-pass bands: the input two slots back, its fractional delay, then the three links.
    const float *in_re, *in_im;
    signal(ps_allpass_pre_delay, in_re, in_im);
    float *now_re[PS_ALLPASS_LINKS], *now_im[PS_ALLPASS_LINKS];
    const float *back_re[PS_ALLPASS_LINKS], *back_im[PS_ALLPASS_LINKS];
    for (int m = 0; m < PS_ALLPASS_LINKS; ++m) {
        const int now = int(t % PS_LINK_ROWS);
        const int back = int((t - uint32_t(link_delay[m])) % PS_LINK_ROWS);
        now_re[m] = ps.link_re[m][now], now_im[m] = ps.link_im[m][now];
        back_re[m] = ps.link_re[m][back], back_im[m] = ps.link_im[m][back];
    }
    for (int k = 0; k < lay.allpass_end; ++k) {
        float ur = in_re[k] * c.phi_re[k] - in_im[k] * c.phi_im[k];
        float ui = in_re[k] * c.phi_im[k] + in_im[k] * c.phi_re[k];
        for (int m = 0; m < PS_ALLPASS_LINKS; ++m) {
            const float vr = back_re[m][k], vi = back_im[m][k];
            const float tr = c.q_re[m][k] * vr - c.q_im[m][k] * vi;
            const float ti = c.q_re[m][k] * vi + c.q_im[m][k] * vr;
            const float g = c.gain[m][k];
            const float wr = ur + g * tr, wi = ui + g * ti;
            now_re[m][k] = wr;
            now_im[m][k] = wi;
            ur = tr - g * wr;
            ui = ti - g * wi;
        }
        const float a = gain[lay.par[k]];
        d_re[k] = a * ur;
        d_im[k] = a * ui;
    }
    // The other bands: plain delays.
    const float *mid_re, *mid_im, *high_re, *high_im;
    signal(ps_delay_mid_bands_20, mid_re, mid_im);
    signal(ps_delay_high_bands_20, high_re, high_im);
    for (int k = lay.allpass_end; k < lay.long_delay_end; ++k) {
        const float a = gain[lay.par[k]];
        d_re[k] = a * mid_re[k];
        d_im[k] = a * mid_im[k];
    }
    for (int k = lay.long_delay_end; k < lay.bands; ++k) {
        const float a = gain[lay.par[k]];
        d_re[k] = a * high_re[k];
        d_im[k] = a * high_im[k];
    }
    ps.slot_count = t + 1;
}

void ps_decorrelation_reset(ps_state &ps) {
    std::memset(ps.s_re, 0, sizeof(ps.s_re));
    std::memset(ps.s_im, 0, sizeof(ps.s_im));
    std::memset(ps.link_re, 0, sizeof(ps.link_re));
    std::memset(ps.link_im, 0, sizeof(ps.link_im));
    std::memset(ps.peak_decay_nrg, 0, sizeof(ps.peak_decay_nrg));
    std::memset(ps.smooth_nrg, 0, sizeof(ps.smooth_nrg));
    std::memset(ps.smooth_peak_diff, 0, sizeof(ps.smooth_peak_diff));
}
