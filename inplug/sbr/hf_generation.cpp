// HF generation: the low band's QMF slots patched up to the SBR range, each source band whitened
// by a second-order linear predictor (covariance method over the frame's low-band slots) scaled
// by the chirp factor of its noise band, which follows bs_invf_mode with smoothing over time.
#include <cmath>
#include <cstring>

#include "sbr/sbr_decoder.h"
#include "sbr/sbr_tables.h"

namespace {

struct complex_f {
    float re, im;
};

// The predictor of band k: alpha0, alpha1 from the covariances of its 38 slots.
void predictor(const sbr_channel_state &s, int k, complex_f &a0, complex_f &a1) {
    // phi[i][j] = sum_n x(n - i) conj(x(n - j)), n over slots 2..39.
    double r01r = 0, r01i = 0, r02r = 0, r02i = 0, r11 = 0, r12r = 0, r12i = 0, r22 = 0;
    for (int n = 2; n < SBR_XLOW_SLOTS; ++n) {
        const double x0r = s.xlow_re[n][k], x0i = s.xlow_im[n][k];
        const double x1r = s.xlow_re[n - 1][k], x1i = s.xlow_im[n - 1][k];
        const double x2r = s.xlow_re[n - 2][k], x2i = s.xlow_im[n - 2][k];
        r01r += x0r * x1r + x0i * x1i;
        r01i += x0i * x1r - x0r * x1i;
        r02r += x0r * x2r + x0i * x2i;
        r02i += x0i * x2r - x0r * x2i;
        r11 += x1r * x1r + x1i * x1i;
        r12r += x1r * x2r + x1i * x2i;
        r12i += x1i * x2r - x1r * x2i;
        r22 += x2r * x2r + x2i * x2i;
    }
    a0 = a1 = {0, 0};
    const double det = r22 * r11 - (r12r * r12r + r12i * r12i) / (1.0 + 1e-6);
    double b1r = 0, b1i = 0;
    if (det != 0) {
        // alpha1 = (phi01 phi12 - phi02 phi11) / det
        b1r = ((r01r * r12r - r01i * r12i) - r02r * r11) / det;
        b1i = ((r01i * r12r + r01r * r12i) - r02i * r11) / det;
    }
    double b0r = 0, b0i = 0;
    if (r11 != 0) {
        // alpha0 = -(phi01 + alpha1 conj(phi12)) / phi11
        b0r = -(r01r + b1r * r12r + b1i * r12i) / r11;
        b0i = -(r01i + b1i * r12r - b1r * r12i) / r11;
    }
    if (b0r * b0r + b0i * b0i >= 16.0 || b1r * b1r + b1i * b1i >= 16.0) return;
    a0 = {float(b0r), float(b0i)};
    a1 = {float(b1r), float(b1i)};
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

void sbr_hf_generate(sbr_channel_state &s, const sbr_freq_tables &t, const sbr_channel_data &d,
                     bool reset) {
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
    int k = t.kx;
    for (int p = 0; p < t.num_patches; ++p) {
        for (int x = 0; x < t.patch_subbands[p]; ++x, ++k) {
            const int src = t.patch_start[p] + x;
            int g = 0;
            while (g + 1 < t.n_q && k >= t.f_noise[g + 1]) ++g;
            complex_f a0, a1;
            predictor(s, src, a0, a1);
            const float b = bw[g];
            const float c0r = b * a0.re, c0i = b * a0.im;
            const float c1r = b * b * a1.re, c1i = b * b * a1.im;
            for (int l = first; l < last; ++l) {
                const float xr = s.xlow_re[l][src], xi = s.xlow_im[l][src];
                const float x1r = s.xlow_re[l - 1][src], x1i = s.xlow_im[l - 1][src];
                const float x2r = s.xlow_re[l - 2][src], x2i = s.xlow_im[l - 2][src];
                s.xhigh_re[l][k] = xr + c0r * x1r - c0i * x1i + c1r * x2r - c1i * x2i;
                s.xhigh_im[l][k] = xi + c0r * x1i + c0i * x1r + c1r * x2i + c1i * x2r;
            }
        }
    }
}
