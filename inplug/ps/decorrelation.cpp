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

#include "common/vector_forms.h"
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

// The transient detector of each parameter band over one slot: the band's decaying peak power,
// its smoothed power and the smoothed excess of the peak over the power; where the excess (times
// the impact factor) outweighs the power, the decorrelated signal is attenuated by their ratio.
// The ratio is taken as min(1, (power + e) / (excess + e)) with e far below any signal's power:
// no branch, so the bands run side by side.
[[gnu::always_inline]] inline void transient_gains(int pars, const float *__restrict power,
                                                   float *__restrict peak, float *__restrict smooth,
                                                   float *__restrict excess,
                                                   float *__restrict gain) {
    constexpr float e = 1e-30f;
    for (int i = 0; i < pars; ++i) {
        const float p = power[i];
        const float top = std::max(peak[i] * ps_peak_decay_alpha, p);
        const float s = smooth[i] + ps_transient_smoothing_a * (p - smooth[i]);
        const float x = excess[i] + ps_transient_smoothing_a * (top - p - excess[i]);
        peak[i] = top, smooth[i] = s, excess[i] = x;
        gain[i] = std::min(1.0f, (s + e) / (ps_transient_impact_gamma * x + e));
    }
}

// out = gain * in over bands [first, end).
[[gnu::always_inline]] inline void scale(int first, int end, const float *__restrict gain,
                                         const float *__restrict in_re,
                                         const float *__restrict in_im, float *__restrict out_re,
                                         float *__restrict out_im) {
    for (int k = first; k < end; ++k) {
        out_re[k] = gain[k] * in_re[k];
        out_im[k] = gain[k] * in_im[k];
    }
}

// One all-pass link over the bands: v(n) = u(n) + g Q v(n - d), u <- Q v(n - d) - g v(n), with
// v(n - d) in `back` and v(n) stored to `now` (rows of the link's ring, never the same row).
[[gnu::always_inline]] inline void
allpass_link(int bands, const float *__restrict q_re, const float *__restrict q_im,
             const float *__restrict g, const float *__restrict back_re,
             const float *__restrict back_im, float *__restrict now_re, float *__restrict now_im,
             float *__restrict u_re, float *__restrict u_im) {
    for (int k = 0; k < bands; ++k) {
        const float tr = q_re[k] * back_re[k] - q_im[k] * back_im[k];
        const float ti = q_re[k] * back_im[k] + q_im[k] * back_re[k];
        const float wr = u_re[k] + g[k] * tr, wi = u_im[k] + g[k] * ti;
        now_re[k] = wr;
        now_im[k] = wi;
        u_re[k] = tr - g[k] * wr;
        u_im[k] = ti - g[k] * wi;
    }
}

const decorrelator_constants &constants(bool is34) {
    static const decorrelator_constants c20(false), c34(true);
    return is34 ? c34 : c20;
}

[[gnu::always_inline]] inline void decorrelate(ps_state &ps, int bands, float *d_re, float *d_im) {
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
    float energy[PS_MAX_HYBRID], power[PS_MAX_PAR] = {};
    for (int k = 0; k < bands; ++k) energy[k] = s_re[k] * s_re[k] + s_im[k] * s_im[k];
    for (int k = 0; k < bands; ++k) power[lay.par[k]] += energy[k];
    float gain[PS_MAX_PAR];
    transient_gains(lay.pars, power, ps.peak_decay_nrg, ps.smooth_nrg, ps.smooth_peak_diff, gain);
    float band_gain[PS_MAX_HYBRID];
    for (int k = 0; k < bands; ++k) band_gain[k] = gain[lay.par[k]];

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
    // Band by band within each link, so each loop runs straight across the bands.
    float ur[PS_MAX_ALLPASS], ui[PS_MAX_ALLPASS];
    // Run to a multiple of eight bands: the bands past the chain's have zero phases and gains
    // (and zero signal), so their links stay empty, and the loops need no tails.
    const int allpass = std::min(lay.allpass_end, bands);
    const int padded = (allpass + 7) & ~7;
    for (int k = 0; k < padded; ++k) {
        ur[k] = in_re[k] * c.phi_re[k] - in_im[k] * c.phi_im[k];
        ui[k] = in_re[k] * c.phi_im[k] + in_im[k] * c.phi_re[k];
    }
    for (int m = 0; m < PS_ALLPASS_LINKS; ++m)
        allpass_link(padded, c.q_re[m], c.q_im[m], c.gain[m], back_re[m], back_im[m], now_re[m],
                     now_im[m], ur, ui);
    scale(0, allpass, band_gain, ur, ui, d_re, d_im);
    // The other bands: plain delays.
    const float *mid_re, *mid_im, *high_re, *high_im;
    signal(ps_delay_mid_bands_20, mid_re, mid_im);
    signal(ps_delay_high_bands_20, high_re, high_im);
    scale(lay.allpass_end, std::min(lay.long_delay_end, bands), band_gain, mid_re, mid_im, d_re,
          d_im);
    scale(lay.long_delay_end, bands, band_gain, high_re, high_im, d_re, d_im);
    ps.slot_count = t + 1;
}

// The same arithmetic built for the baseline and for AVX2 (no fused multiply-adds): the same
// floats at every level.
void decorrelate_plain(ps_state &ps, int bands, float *d_re, float *d_im) {
    decorrelate(ps, bands, d_re, d_im);
}
#if AACPLUG_WIDE_VECTORS
__attribute__((target("avx2"))) void decorrelate_avx2(ps_state &ps, int bands, float *d_re,
                                                      float *d_im) {
    decorrelate(ps, bands, d_re, d_im);
}
#endif

using decorrelate_form = void (*)(ps_state &, int, float *, float *);
constexpr decorrelate_form listed[] = {
    decorrelate_plain,
#if AACPLUG_SSE2
    decorrelate_plain, // the baseline's own code on x86-64
#endif
#if AACPLUG_WIDE_VECTORS
    decorrelate_avx2,
#endif
};
constexpr vector_forms<decorrelate_form> forms = vector_form_table(listed);

} // namespace

void ps_decorrelate(ps_state &ps, int bands, float *d_re, float *d_im) {
    chosen_form<forms>()(ps, bands, d_re, d_im);
}

void ps_decorrelate_at(vector_level level, ps_state &ps, int bands, float *d_re, float *d_im) {
    form_at(forms, level)(ps, bands, d_re, d_im);
}

void ps_decorrelation_clear_above(ps_state &ps, int bands) {
    for (int r = 0; r < PS_SIGNAL_ROWS; ++r)
        for (int k = bands; k < PS_MAX_HYBRID; ++k) ps.s_re[r][k] = ps.s_im[r][k] = 0.0f;
    for (int m = 0; m < PS_ALLPASS_LINKS; ++m)
        for (int r = 0; r < PS_LINK_ROWS; ++r)
            for (int k = bands; k < PS_MAX_ALLPASS; ++k)
                ps.link_re[m][r][k] = ps.link_im[m][r][k] = 0.0f;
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
