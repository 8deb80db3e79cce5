// Stereo mixing: per parameter band a 2x2 matrix makes the left and right sides from the mono
// signal and its decorrelated copy,
//   left = h11 s + h21 d,   right = h12 s + h22 d,
// so that their level difference is the IID and their correlation the ICC. With IID 0 and ICC 1
// the matrix is (1, 1, 0, 0): both sides are the mono signal. icc_mode 0..2 uses the first
// procedure (the decorrelated part rotated in by half the ICC angle, more of it in the weaker
// side), 3..5 the second (a rotation to the principal axes of the pair). IPD and OPD turn the
// sides' phases: the left by the OPD, the right by the OPD less the IPD, each smoothed over the
// last three envelopes. The matrices are interpolated linearly from one envelope's last slot to
// the next (ps_decoder.cpp); they are tabled per index pair, so no slot computes a function.
#include <algorithm>
#include <cmath>

#include "ps/ps_stages.h"
#include "ps/ps_tables.h"

namespace {

constexpr double pi = 3.14159265358979323846;

void entries(double iid_db, double rho, bool mixing_b, float h[4]) {
    const double c = std::pow(10.0, iid_db / 20.0);
    if (!mixing_b) {
        const double c1 = std::sqrt(2.0 / (1.0 + c * c)),
                     c2 = std::sqrt(2.0 * c * c / (1.0 + c * c));
        const double alpha = 0.5 * std::acos(rho);
        const double beta = alpha * (c1 - c2) / std::sqrt(2.0);
        h[0] = float(c2 * std::cos(beta + alpha));
        h[1] = float(c1 * std::cos(beta - alpha));
        h[2] = float(c2 * std::sin(beta + alpha));
        h[3] = float(c1 * std::sin(beta - alpha));
        return;
    }
    rho = std::max(rho, 0.05);
    double alpha = iid_db == 0 ? pi / 4 : 0.5 * std::atan(2.0 * c * rho / (c * c - 1.0));
    if (alpha < 0) alpha += pi / 2;
    const double mu0 = c + 1.0 / c;
    const double mu = std::sqrt(1.0 + (4.0 * rho * rho - 4.0) / (mu0 * mu0));
    const double gamma = std::atan(std::sqrt((1.0 - mu) / (1.0 + mu)));
    const double r2 = std::sqrt(2.0);
    h[0] = float(r2 * std::cos(alpha) * std::cos(gamma));
    h[1] = float(r2 * std::sin(alpha) * std::cos(gamma));
    h[2] = float(-r2 * std::sin(alpha) * std::sin(gamma));
    h[3] = float(r2 * std::cos(alpha) * std::sin(gamma));
}

struct mixing_tables {
    float coarse[2][15][8][4]; // [procedure][iid + 7][icc]
    float fine[2][31][8][4];   // [procedure][iid + 15][icc]
    // The smoothed phase of the current index and the two before it: cos, sin.
    float smooth[8][8][8][2];

    mixing_tables() {
        for (int b = 0; b < 2; ++b)
            for (int j = 0; j < 8; ++j) {
                for (int i = 0; i < 15; ++i)
                    entries(ps_iid_coarse_db[i], ps_icc_rho[j], b, coarse[b][i][j]);
                for (int i = 0; i < 31; ++i)
                    entries(ps_iid_fine_db[i], ps_icc_rho[j], b, fine[b][i][j]);
            }
        for (int a = 0; a < 8; ++a)
            for (int p1 = 0; p1 < 8; ++p1)
                for (int p2 = 0; p2 < 8; ++p2) {
                    const double re = std::cos(pi / 4 * a) + 0.5 * std::cos(pi / 4 * p1) +
                                      0.25 * std::cos(pi / 4 * p2);
                    const double im = std::sin(pi / 4 * a) + 0.5 * std::sin(pi / 4 * p1) +
                                      0.25 * std::sin(pi / 4 * p2);
                    const double mag = std::sqrt(re * re + im * im);
                    smooth[a][p1][p2][0] = float(re / mag);
                    smooth[a][p1][p2][1] = float(im / mag);
                }
    }
};

const mixing_tables &tables() {
    static const mixing_tables t;
    return t;
}

} // namespace

void ps_mixing_entries(bool fine_iid, bool mixing_b, int iid, int icc, float h[4]) {
    const mixing_tables &t = tables();
    const float *src =
        fine_iid ? t.fine[mixing_b][iid + 15][icc] : t.coarse[mixing_b][iid + 7][icc];
    for (int i = 0; i < 4; ++i) h[i] = src[i];
}

void ps_envelope_matrices(ps_state &ps, ps_matrices &m) {
    const ps_envelopes &env = ps.env;
    const mixing_tables &t = tables();
    const int pars = ps_layout_of(ps.is34).pars;
    for (int e = 0; e < env.count; ++e) {
        if (env.appended && e == env.count - 1) {
            for (int b = 0; b < pars; ++b)
                for (int i = 0; i < 4; ++i) {
                    m.re[e][b][i] = m.re[e - 1][b][i];
                    m.im[e][b][i] = m.im[e - 1][b][i];
                }
            break;
        }
        for (int b = 0; b < pars; ++b) {
            float h[4];
            ps_mixing_entries(env.fine_iid, env.mixing_b, env.iid[e][b], env.icc[e][b], h);
            if (b >= env.n_phase) {
                for (int i = 0; i < 4; ++i) m.re[e][b][i] = h[i], m.im[e][b][i] = 0;
                continue;
            }
            uint8_t *ih = ps.ipd_hist[b], *oh = ps.opd_hist[b];
            const int ipd = env.ipd[e][b], opd = env.opd[e][b];
            const float *pi_ = t.smooth[ipd][ih[0]][ih[1]], *po = t.smooth[opd][oh[0]][oh[1]];
            ih[1] = ih[0], ih[0] = uint8_t(ipd);
            oh[1] = oh[0], oh[0] = uint8_t(opd);
            // Left turned by the OPD, right by the OPD less the IPD.
            const float l_re = po[0], l_im = po[1];
            const float r_re = po[0] * pi_[0] + po[1] * pi_[1],
                        r_im = po[1] * pi_[0] - po[0] * pi_[1];
            m.re[e][b][0] = h[0] * l_re, m.im[e][b][0] = h[0] * l_im;
            m.re[e][b][1] = h[1] * r_re, m.im[e][b][1] = h[1] * r_im;
            m.re[e][b][2] = h[2] * l_re, m.im[e][b][2] = h[2] * l_im;
            m.re[e][b][3] = h[3] * r_re, m.im[e][b][3] = h[3] * r_im;
        }
    }
}

void ps_mix_slot(const ps_layout &lay, const float (*h_re)[4], const float (*h_im)[4], bool phases,
                 const float *s_re, const float *s_im, const float *d_re, const float *d_im,
                 float *l_re, float *l_im, float *r_re, float *r_im) {
    if (!phases) {
        for (int k = 0; k < lay.bands; ++k) {
            const float *h = h_re[lay.par[k]];
            l_re[k] = h[0] * s_re[k] + h[2] * d_re[k];
            l_im[k] = h[0] * s_im[k] + h[2] * d_im[k];
            r_re[k] = h[1] * s_re[k] + h[3] * d_re[k];
            r_im[k] = h[1] * s_im[k] + h[3] * d_im[k];
        }
        return;
    }
    for (int k = 0; k < lay.bands; ++k) {
        const float *hr = h_re[lay.par[k]];
        float hi[4] = {h_im[lay.par[k]][0], h_im[lay.par[k]][1], h_im[lay.par[k]][2],
                       h_im[lay.par[k]][3]};
        // Bands of negative frequency turn the other way.
        if (k == lay.negative[0] || k == lay.negative[1] || k == lay.negative[2])
            for (float &v : hi) v = -v;
        l_re[k] = hr[0] * s_re[k] - hi[0] * s_im[k] + hr[2] * d_re[k] - hi[2] * d_im[k];
        l_im[k] = hr[0] * s_im[k] + hi[0] * s_re[k] + hr[2] * d_im[k] + hi[2] * d_re[k];
        r_re[k] = hr[1] * s_re[k] - hi[1] * s_im[k] + hr[3] * d_re[k] - hi[3] * d_im[k];
        r_im[k] = hr[1] * s_im[k] + hi[1] * s_re[k] + hr[3] * d_im[k] + hi[3] * d_re[k];
    }
}
