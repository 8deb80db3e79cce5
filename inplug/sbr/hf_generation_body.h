// HF generation: the low band's QMF slots patched up to the SBR range, each source band whitened
// by a second-order linear predictor (covariance method over the frame's low-band slots) scaled
// by the chirp factor of its noise band, which follows bs_invf_mode with smoothing over time.
//
// The body of the stage, compiled once per vector level: a file defines SBR_LEVEL (its
// namespace) and includes this; every level computes the same operations in the same order.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "sbr/sbr_decoder.h"
#include "sbr/sbr_tables.h"

namespace SBR_LEVEL {

namespace {

// The predictors of the low bands [first, last): alpha0 and alpha1 of each from the covariances
// of its 38 slots, all bands at once (the loops run along the bands; the covariances are summed
// for all 32, which costs less than a loop of varying length).
struct predictors {
    float a0r[32], a0i[32], a1r[32], a1i[32];
};

void make_predictors(const sbr_channel_state &s, int first, int last, predictors &p) {
    // phi[i][j] = sum_n x(n - i) conj(x(n - j)), n over slots 2..39, in double: a pure tone's
    // predictor is ill-conditioned (its determinant near the relaxation term), and sums in
    // float cost such streams 10 dB against ffmpeg. Three sums run over the
    // slots (the first slot's terms start them: zeroing first costs more than a slot's sums);
    // phi[1][2] and phi[2][2] are phi[0][1] and phi[1][1] one slot earlier, so they follow from
    // those by the slots at the two ends. The bands in whole runs of eight, from the first
    // source band's run to the last's.
    const int lo = first & ~7, hi = (last + 7) & ~7;
    double r01r[32], r01i[32], r02r[32], r02i[32], r11[32];
    auto add_slot = [&](int n, bool first_slot) {
        const float *x0r = s.xlow_re[n], *x0i = s.xlow_im[n];
        const float *x1r = s.xlow_re[n - 1], *x1i = s.xlow_im[n - 1];
        const float *x2r = s.xlow_re[n - 2], *x2i = s.xlow_im[n - 2];
        for (int k = lo; k < hi; ++k) {
            const double a0r = x0r[k], a0i = x0i[k], a1r = x1r[k], a1i = x1i[k];
            const double a2r = x2r[k], a2i = x2i[k];
            const double t01r = a0r * a1r + a0i * a1i;
            const double t01i = a0i * a1r - a0r * a1i;
            const double t02r = a0r * a2r + a0i * a2i;
            const double t02i = a0i * a2r - a0r * a2i;
            const double t11 = a1r * a1r + a1i * a1i;
            if (first_slot) {
                r01r[k] = t01r, r01i[k] = t01i, r02r[k] = t02r, r02i[k] = t02i, r11[k] = t11;
            } else {
                r01r[k] += t01r, r01i[k] += t01i, r02r[k] += t02r, r02i[k] += t02i, r11[k] += t11;
            }
        }
    };
    add_slot(2, true);
    for (int n = 3; n < SBR_XLOW_SLOTS; ++n) add_slot(n, false);
    double r12r[32], r12i[32], r22[32];
    {
        constexpr int e = SBR_XLOW_SLOTS - 1; // slot 39
        const float *ar = s.xlow_re[e], *ai = s.xlow_im[e], *br = s.xlow_re[e - 1],
                    *bi = s.xlow_im[e - 1];
        const float *cr = s.xlow_re[1], *ci = s.xlow_im[1], *dr = s.xlow_re[0], *di = s.xlow_im[0];
        for (int k = lo; k < hi; ++k) {
            // phi12 = phi01 - x(39) conj x(38) + x(1) conj x(0); phi22 = phi11 - |x(38)|^2 +
            // |x(0)|^2.
            const double e0r = ar[k], e0i = ai[k], e1r = br[k], e1i = bi[k];
            const double s1r = cr[k], s1i = ci[k], s0r = dr[k], s0i = di[k];
            r12r[k] = r01r[k] - (e0r * e1r + e0i * e1i) + (s1r * s0r + s1i * s0i);
            r12i[k] = r01i[k] - (e0i * e1r - e0r * e1i) + (s1i * s0r - s1r * s0i);
            r22[k] = r11[k] - (e1r * e1r + e1i * e1i) + (s0r * s0r + s0i * s0i);
        }
    }
    for (int k = first; k < last; ++k) {
        p.a0r[k] = p.a0i[k] = p.a1r[k] = p.a1i[k] = 0;
        const double p01r = r01r[k], p01i = r01i[k], p02r = r02r[k], p02i = r02i[k];
        const double p11 = r11[k], p12r = r12r[k], p12i = r12i[k], p22 = r22[k];
        const double det = p22 * p11 - (p12r * p12r + p12i * p12i) / (1.0 + 1e-6);
        double b1r = 0, b1i = 0;
        if (det != 0) {
            // alpha1 = (phi01 phi12 - phi02 phi11) / det
            b1r = ((p01r * p12r - p01i * p12i) - p02r * p11) / det;
            b1i = ((p01i * p12r + p01r * p12i) - p02i * p11) / det;
        }
        double b0r = 0, b0i = 0;
        if (p11 != 0) {
            // alpha0 = -(phi01 + alpha1 conj(phi12)) / phi11
            b0r = -(p01r + b1r * p12r + b1i * p12i) / p11;
            b0i = -(p01i + b1i * p12r - b1r * p12i) / p11;
        }
        if (b0r * b0r + b0i * b0i >= 16.0 || b1r * b1r + b1i * b1i >= 16.0) continue;
        p.a0r[k] = float(b0r);
        p.a0i[k] = float(b0i);
        p.a1r[k] = float(b1r);
        p.a1i[k] = float(b1i);
    }
}

float chirp(int mode, int prev_mode, float prev_bw) {
    float bw = sbr_chirp_new_bw[mode];
    if ((mode == 0 && prev_mode == 1) || (mode == 1 && prev_mode == 0)) bw = sbr_chirp_new_bw[4];
    const float *c = sbr_chirp_smoothing;
    float temp = bw < prev_bw ? c[0] * bw + c[1] * prev_bw : c[2] * bw + c[3] * prev_bw;
    if (temp < c[4]) temp = 0;
    if (temp >= c[5]) temp = c[5];
    return temp;
}

} // namespace

void sbr_hf_generate_at_level(sbr_channel_state &s, const sbr_freq_tables &t,
                              const sbr_channel_data &d, bool reset) {
    if (reset) {
        std::memset(s.prev_invf_mode, 0, sizeof s.prev_invf_mode);
        std::memset(s.prev_bw, 0, sizeof s.prev_bw);
    }
    float bw[SBR_MAX_NQ];
    for (int i = 0; i < t.n_q; ++i) {
        bw[i] = chirp(d.invf_mode[i], s.prev_invf_mode[i], s.prev_bw[i]);
        s.prev_bw[i] = bw[i];
        s.prev_invf_mode[i] = d.invf_mode[i];
    }
    const int first = 2 * d.t_e[0] + SBR_T_HFADJ;
    const int last = 2 * d.t_e[d.num_env] + SBR_T_HFADJ;
    int low = t.kx, high = 0;
    for (int p = 0; p < t.num_patches; ++p) {
        low = std::min(low, int(t.patch_start[p]));
        high = std::max(high, t.patch_start[p] + t.patch_subbands[p]);
    }
    predictors pred;
    make_predictors(s, low, high, pred);
    int k = t.kx;
    for (int p = 0; p < t.num_patches; ++p) {
        const int count = t.patch_subbands[p], src = t.patch_start[p];
        // Each band's coefficients: its source's predictor times its noise band's chirp, by
        // source band (the 32 filtered in one loop of fixed length, the patch's copied out).
        alignas(32) float c0r[32] = {}, c0i[32] = {}, c1r[32] = {}, c1i[32] = {};
        for (int x = 0; x < count; ++x) {
            int g = 0;
            while (g + 1 < t.n_q && k + x >= t.f_noise[g + 1]) ++g;
            const float b = bw[g];
            c0r[src + x] = b * pred.a0r[src + x];
            c0i[src + x] = b * pred.a0i[src + x];
            c1r[src + x] = b * b * pred.a1r[src + x];
            c1i[src + x] = b * b * pred.a1i[src + x];
        }
        for (int l = first; l < last; ++l) {
            const float *xr = s.xlow_re[l], *xi = s.xlow_im[l];
            const float *x1r = s.xlow_re[l - 1], *x1i = s.xlow_im[l - 1];
            const float *x2r = s.xlow_re[l - 2], *x2i = s.xlow_im[l - 2];
            alignas(32) float yr[32], yi[32];
            for (int x = 0; x < 32; ++x) {
                yr[x] =
                    xr[x] + c0r[x] * x1r[x] - c0i[x] * x1i[x] + c1r[x] * x2r[x] - c1i[x] * x2i[x];
                yi[x] =
                    xi[x] + c0r[x] * x1i[x] + c0i[x] * x1r[x] + c1r[x] * x2i[x] + c1i[x] * x2r[x];
            }
            std::memcpy(s.xhigh_re[l] + k, yr + src, size_t(count) * sizeof(float));
            std::memcpy(s.xhigh_im[l] + k, yi + src, size_t(count) * sizeof(float));
        }
        k += count;
    }
    // Bands above the last patch (one of under three bands is dropped) get nothing.
    for (int l = first; l < last && k < t.kx + t.m; ++l) {
        std::memset(s.xhigh_re[l] + k, 0, size_t(t.kx + t.m - k) * sizeof(float));
        std::memset(s.xhigh_im[l] + k, 0, size_t(t.kx + t.m - k) * sizeof(float));
    }
}

} // namespace SBR_LEVEL
