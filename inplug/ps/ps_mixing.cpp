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

#include "common/vector_forms.h"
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
    // Held indices meet a new header's quantiser at the limits of its range.
    const int limit = fine_iid ? 15 : 7;
    iid = std::clamp(iid, -limit, limit);
    icc = std::clamp(icc, 0, 7);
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

void ps_spread_matrices(const ps_layout &lay, const float (*from_re)[4], const float (*from_im)[4],
                        const float (*to_re)[4], const float (*to_im)[4], ps_band_matrices &m) {
    for (int k = 0; k < lay.bands; ++k) {
        const int b = lay.par[k];
        // Bands of negative frequency turn the other way.
        const bool negative = k == lay.negative[0] || k == lay.negative[1] || k == lay.negative[2];
        for (int i = 0; i < 4; ++i) {
            m.h_re[i][k] = from_re[b][i];
            m.dh_re[i][k] = to_re[b][i] - from_re[b][i];
            m.h_im[i][k] = negative ? -from_im[b][i] : from_im[b][i];
            const float dh = to_im[b][i] - from_im[b][i];
            m.dh_im[i][k] = negative ? -dh : dh;
        }
    }
}

namespace {

// left = h11 s + h21 d, right = h12 s + h22 d with h = h0 + w dh, real matrices.
[[gnu::always_inline]] inline void
mix_real(int bands, float w, const float *__restrict h11, const float *__restrict h12,
         const float *__restrict h21, const float *__restrict h22, const float *__restrict d11,
         const float *__restrict d12, const float *__restrict d21, const float *__restrict d22,
         const float *__restrict s_re, const float *__restrict s_im, const float *__restrict d_re,
         const float *__restrict d_im, float *__restrict l_re, float *__restrict l_im,
         float *__restrict r_re, float *__restrict r_im) {
    for (int k = 0; k < bands; ++k) {
        const float a = h11[k] + w * d11[k], b = h12[k] + w * d12[k];
        const float c = h21[k] + w * d21[k], e = h22[k] + w * d22[k];
        l_re[k] = a * s_re[k] + c * d_re[k];
        l_im[k] = a * s_im[k] + c * d_im[k];
        r_re[k] = b * s_re[k] + e * d_re[k];
        r_im[k] = b * s_im[k] + e * d_im[k];
    }
}

[[gnu::always_inline]] inline void mix_slot(const ps_layout &lay, int bands,
                                            const ps_band_matrices &m, float w, bool phases,
                                            const float *s_re, const float *s_im, const float *d_re,
                                            const float *d_im, float *left_re, float *left_im,
                                            float *right_re, float *right_im) {
    // The split bands' sub-bands into these, then summed; the whole bands straight into the
    // QMF rows.
    float l_re[PS_MAX_HYBRID], l_im[PS_MAX_HYBRID], r_re[PS_MAX_HYBRID], r_im[PS_MAX_HYBRID];
    const int sub = lay.first_whole, whole = bands - lay.first_whole;
    if (!phases) {
        mix_real(sub, w, m.h_re[0], m.h_re[1], m.h_re[2], m.h_re[3], m.dh_re[0], m.dh_re[1],
                 m.dh_re[2], m.dh_re[3], s_re, s_im, d_re, d_im, l_re, l_im, r_re, r_im);
        mix_real(whole, w, m.h_re[0] + sub, m.h_re[1] + sub, m.h_re[2] + sub, m.h_re[3] + sub,
                 m.dh_re[0] + sub, m.dh_re[1] + sub, m.dh_re[2] + sub, m.dh_re[3] + sub, s_re + sub,
                 s_im + sub, d_re + sub, d_im + sub, left_re + lay.split, left_im + lay.split,
                 right_re + lay.split, right_im + lay.split);
    } else {
        for (int k = 0; k < bands; ++k) {
            float hr[4], hi[4];
            for (int i = 0; i < 4; ++i) {
                hr[i] = m.h_re[i][k] + w * m.dh_re[i][k];
                hi[i] = m.h_im[i][k] + w * m.dh_im[i][k];
            }
            const int to = k < sub ? k : k - sub + lay.split;
            float *lr = k < sub ? l_re : left_re, *li = k < sub ? l_im : left_im;
            float *rr = k < sub ? r_re : right_re, *ri = k < sub ? r_im : right_im;
            lr[to] = hr[0] * s_re[k] - hi[0] * s_im[k] + hr[2] * d_re[k] - hi[2] * d_im[k];
            li[to] = hr[0] * s_im[k] + hi[0] * s_re[k] + hr[2] * d_im[k] + hi[2] * d_re[k];
            rr[to] = hr[1] * s_re[k] - hi[1] * s_im[k] + hr[3] * d_re[k] - hi[3] * d_im[k];
            ri[to] = hr[1] * s_im[k] + hi[1] * s_re[k] + hr[3] * d_im[k] + hi[3] * d_re[k];
        }
    }
    // The bands above the signal's.
    for (int p = lay.split + whole; p < PS_QMF_BANDS; ++p)
        left_re[p] = left_im[p] = right_re[p] = right_im[p] = 0.0f;
    // Hybrid synthesis of the split bands: each QMF band the sum of its sub-bands.
    for (int p = 0; p < lay.split; ++p) {
        float a = 0, b = 0, c = 0, e = 0;
        for (int k = lay.sub_first[p]; k < lay.sub_first[p] + lay.sub_count[p]; ++k) {
            a += l_re[k], b += l_im[k], c += r_re[k], e += r_im[k];
        }
        left_re[p] = a, left_im[p] = b, right_re[p] = c, right_im[p] = e;
    }
}

// The same arithmetic built for the baseline and for AVX2 (no fused multiply-adds): the same
// floats at every level.
void mix_slot_plain(const ps_layout &lay, int bands, const ps_band_matrices &m, float w,
                    bool phases, const float *s_re, const float *s_im, const float *d_re,
                    const float *d_im, float *left_re, float *left_im, float *right_re,
                    float *right_im) {
    mix_slot(lay, bands, m, w, phases, s_re, s_im, d_re, d_im, left_re, left_im, right_re,
             right_im);
}
#if AACPLUG_WIDE_VECTORS
__attribute__((target("avx2"))) void
mix_slot_avx2(const ps_layout &lay, int bands, const ps_band_matrices &m, float w, bool phases,
              const float *s_re, const float *s_im, const float *d_re, const float *d_im,
              float *left_re, float *left_im, float *right_re, float *right_im) {
    mix_slot(lay, bands, m, w, phases, s_re, s_im, d_re, d_im, left_re, left_im, right_re,
             right_im);
}
#endif

using mix_slot_form = void (*)(const ps_layout &, int, const ps_band_matrices &, float, bool,
                               const float *, const float *, const float *, const float *, float *,
                               float *, float *, float *);
constexpr mix_slot_form listed[] = {
    mix_slot_plain,
#if AACPLUG_SSE2
    mix_slot_plain, // the baseline's own code on x86-64
#endif
#if AACPLUG_WIDE_VECTORS
    mix_slot_avx2,
#endif
};
constexpr vector_forms<mix_slot_form> forms = vector_form_table(listed);

} // namespace

void ps_mix_slot(const ps_layout &lay, int bands, const ps_band_matrices &m, float w, bool phases,
                 const float *s_re, const float *s_im, const float *d_re, const float *d_im,
                 float *left_re, float *left_im, float *right_re, float *right_im) {
    chosen_form<forms>()(lay, bands, m, w, phases, s_re, s_im, d_re, d_im, left_re, left_im,
                         right_re, right_im);
}

void ps_mix_slot_at(vector_level level, const ps_layout &lay, int bands, const ps_band_matrices &m,
                    float w, bool phases, const float *s_re, const float *s_im, const float *d_re,
                    const float *d_im, float *left_re, float *left_im, float *right_re,
                    float *right_im) {
    form_at(forms, level)(lay, bands, m, w, phases, s_re, s_im, d_re, d_im, left_re, left_im,
                          right_re, right_im);
}
