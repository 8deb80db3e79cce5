// Hybrid analysis and synthesis: the lowest QMF bands are split further by 13-tap filters so that
// the stereo parameters get a finer frequency grid where hearing has one.
//
// Sub-band q of a Q-band split has the prototype g modulated to the centre (q + 1/2) * 2pi / Q:
// G_q(m) = g(m) exp(j 2pi (q + 1/2)(m - 6) / Q), so every sub-band has the delay of the centre
// tap, six QMF slots; the bands that are not split are delayed by the same six slots. The
// modulations of one split add up to Q g(6) = 1 at the centre tap and to nothing elsewhere, so the
// sum of a QMF band's sub-bands (the synthesis) is that band delayed.
//
// A QMF band's signal lies at [0, pi] of its slot rate for an even band, at [pi, 2pi] for an odd
// one (lowest frequency first). Sub-bands outside those ranges hold the band's overlap with its
// neighbours or, for band 0, the mirror of the lowest frequencies (negative frequencies).
//
// 20-band layout: QMF band 0 in 8, of which the two pairs around pi (q 3 and 4, q 2 and 5) are
// added, giving six hybrid bands in the order q6, q7, q0, q1, q2+q5, q3+q4 (the first two are the
// negative frequencies); bands 1 and 2 in two real halves (low-pass g, high-pass g(m)(-1)^m), the
// lower frequency first (the high-pass one for the odd band 1). 34-band layout: bands 0..4 in
// 12, 8, 4, 4 and 4, each in the order q = 0..Q-1.
#include <cmath>

#include "ps/ps_stages.h"
#include "ps/ps_tables.h"

namespace {

constexpr double pi = 3.14159265358979323846;
constexpr int taps = PS_HYBRID_TAPS;
constexpr int history = PS_HYBRID_TAPS - 1;

// The modulated filters, taps in order m = 0..12 (applied to x(n - m)).
struct hybrid_filters {
    float f8_re[8][taps], f8_im[8][taps];     // 20-band layout, QMF band 0
    float f12_re[12][taps], f12_im[12][taps]; // 34-band layout, QMF band 0
    float g8_re[8][taps], g8_im[8][taps];     // 34-band layout, QMF band 1
    float f4_re[4][taps], f4_im[4][taps];     // 34-band layout, QMF bands 2..4

    static void modulate(const float *proto, int bands, float (*re)[taps], float (*im)[taps]) {
        for (int q = 0; q < bands; ++q)
            for (int m = 0; m < taps; ++m) {
                const double theta = 2 * pi * (q + 0.5) * (m - 6) / bands;
                re[q][m] = float(proto[m] * std::cos(theta));
                im[q][m] = float(proto[m] * std::sin(theta));
            }
    }
    hybrid_filters() {
        modulate(ps_hyb20_8band, 8, f8_re, f8_im);
        modulate(ps_hyb34_12band, 12, f12_re, f12_im);
        modulate(ps_hyb34_8band, 8, g8_re, g8_im);
        modulate(ps_hyb34_4band, 4, f4_re, f4_im);
    }
};

const hybrid_filters &filters() {
    static const hybrid_filters f;
    return f;
}

// One complex split of QMF band p: out[q] = sum_m G_q(m) x(n - m), x(n - m) at row r - m. Taps
// m and 12 - m have conjugate coefficients (c + js, c - js), so each pair costs
// c (x1 + x2) + js (x1 - x2), with the sums and differences shared by every sub-band.
void split_band(const float (*x_re)[PS_MAX_SPLIT], const float (*x_im)[PS_MAX_SPLIT], int r, int p,
                int bands, const float (*g_re)[taps], const float (*g_im)[taps], float *out_re,
                float *out_im) {
    float sr[6], si[6], dr[6], di[6];
    for (int m = 0; m < 6; ++m) {
        const float ar = x_re[r - m][p], ai = x_im[r - m][p];
        const float br = x_re[r - 12 + m][p], bi = x_im[r - 12 + m][p];
        sr[m] = ar + br, si[m] = ai + bi;
        dr[m] = ar - br, di[m] = ai - bi;
    }
    const float cr = x_re[r - 6][p], ci = x_im[r - 6][p];
    for (int q = 0; q < bands; ++q) {
        float yr = g_re[q][6] * cr, yi = g_re[q][6] * ci;
        for (int m = 0; m < 6; ++m) {
            yr += g_re[q][m] * sr[m] - g_im[q][m] * di[m];
            yi += g_re[q][m] * si[m] + g_im[q][m] * dr[m];
        }
        out_re[q] = yr;
        out_im[q] = yi;
    }
}

// The real two-band split of QMF band p: low-pass and high-pass halves. The prototype's even
// taps are zero but for the centre, so the halves share the odd-tap sum.
void split_two(const float (*x_re)[PS_MAX_SPLIT], const float (*x_im)[PS_MAX_SPLIT], int r, int p,
               float &low_re, float &low_im, float &high_re, float &high_im) {
    float or_ = 0, oi = 0;
    for (int m = 1; m < taps; m += 2) {
        or_ += ps_hyb20_2band[m] * x_re[r - m][p];
        oi += ps_hyb20_2band[m] * x_im[r - m][p];
    }
    const float cr = ps_hyb20_2band[6] * x_re[r - 6][p], ci = ps_hyb20_2band[6] * x_im[r - 6][p];
    low_re = cr + or_;
    low_im = ci + oi;
    high_re = cr - or_;
    high_im = ci - oi;
}

const ps_layout layout20 = {3,  71, 10,         20,        ps_par_of_hybrid20,
                            30, 42, {0, 1, -1}, {0, 6, 8}, {6, 2, 2}};
const ps_layout layout34 = {
    5, 91, 32, 34, ps_par_of_hybrid34, 50, 62, {9, 10, 11}, {0, 12, 20, 24, 28}, {12, 8, 4, 4, 4}};

} // namespace

const ps_layout &ps_layout_of(bool is34) {
    return is34 ? layout34 : layout20;
}

double ps_hybrid_centre(bool is34, int k) {
    const ps_layout &lay = ps_layout_of(is34);
    if (k >= lay.first_whole) return k - lay.first_whole + lay.split + 0.5;
    if (!is34) {
        static const double centre20[10] = {-3 / 8.0, -1 / 8.0, 1 / 8.0, 3 / 8.0, 5 / 8.0,
                                            7 / 8.0,  5 / 4.0,  7 / 4.0, 9 / 4.0, 11 / 4.0};
        return centre20[k];
    }
    // Sub-band q of QMF band p sits at (q + 1/2) / (Q/2) in units of pi of the slot rate; the
    // band's own range starts at 0 (even p) or pi (odd p), and a sub-band more than half a
    // band outside it belongs to the neighbour on that side.
    int p = 0;
    while (k >= lay.sub_first[p] + lay.sub_count[p]) ++p;
    const int q = k - lay.sub_first[p], count = lay.sub_count[p];
    double w = (q + 0.5) * 2.0 / count; // 0..2
    double f = (p & 1) ? (p - 1) + w : p + w;
    if (f < p - 0.5) f += 2;
    if (f >= p + 1.5) f -= 2;
    return f;
}

int ps_qmf_of_hybrid(bool is34, int k) {
    const ps_layout &lay = ps_layout_of(is34);
    if (k >= lay.first_whole) return k - lay.first_whole + lay.split;
    int p = 0;
    while (k >= lay.sub_first[p] + lay.sub_count[p]) ++p;
    return p;
}

void ps_hybrid_analysis(const float (*qmf_re)[PS_MAX_SPLIT], const float (*qmf_im)[PS_MAX_SPLIT],
                        int n, const float *whole_re, const float *whole_im, bool is34,
                        float *out_re, float *out_im) {
    const hybrid_filters &f = filters();
    const int r = history + n;
    if (!is34) {
        float yr[8], yi[8];
        split_band(qmf_re, qmf_im, r, 0, 8, f.f8_re, f.f8_im, yr, yi);
        out_re[0] = yr[6], out_im[0] = yi[6];
        out_re[1] = yr[7], out_im[1] = yi[7];
        out_re[2] = yr[0], out_im[2] = yi[0];
        out_re[3] = yr[1], out_im[3] = yi[1];
        out_re[4] = yr[2] + yr[5], out_im[4] = yi[2] + yi[5];
        out_re[5] = yr[3] + yr[4], out_im[5] = yi[3] + yi[4];
        split_two(qmf_re, qmf_im, r, 1, out_re[7], out_im[7], out_re[6], out_im[6]);
        split_two(qmf_re, qmf_im, r, 2, out_re[8], out_im[8], out_re[9], out_im[9]);
        for (int p = 3; p < PS_QMF_BANDS; ++p) {
            out_re[p + 7] = whole_re[p];
            out_im[p + 7] = whole_im[p];
        }
        return;
    }
    split_band(qmf_re, qmf_im, r, 0, 12, f.f12_re, f.f12_im, out_re, out_im);
    split_band(qmf_re, qmf_im, r, 1, 8, f.g8_re, f.g8_im, out_re + 12, out_im + 12);
    for (int p = 2; p < 5; ++p)
        split_band(qmf_re, qmf_im, r, p, 4, f.f4_re, f.f4_im, out_re + 20 + 4 * (p - 2),
                   out_im + 20 + 4 * (p - 2));
    for (int p = 5; p < PS_QMF_BANDS; ++p) {
        out_re[p + 27] = whole_re[p];
        out_im[p + 27] = whole_im[p];
    }
}

void ps_hybrid_analysis_reference(const float (*qmf_re)[PS_MAX_SPLIT],
                                  const float (*qmf_im)[PS_MAX_SPLIT], int n, const float *whole_re,
                                  const float *whole_im, bool is34, float *out_re, float *out_im) {
    const int r = history + n;
    const ps_layout &lay = ps_layout_of(is34);
    // Each sub-band q of each split band, in double, with its modulation computed here.
    auto sub = [&](const float *proto, int p, int bands, int q, bool real, double &yr, double &yi) {
        yr = yi = 0;
        for (int m = 0; m < taps; ++m) {
            const double theta = real ? pi * q * (m - 6) : 2 * pi * (q + 0.5) * (m - 6) / bands;
            const double c = proto[m] * std::cos(theta), s = real ? 0 : proto[m] * std::sin(theta);
            yr += c * qmf_re[r - m][p] - s * qmf_im[r - m][p];
            yi += c * qmf_im[r - m][p] + s * qmf_re[r - m][p];
        }
    };
    double yr[12], yi[12];
    if (!is34) {
        for (int q = 0; q < 8; ++q) sub(ps_hyb20_8band, 0, 8, q, false, yr[q], yi[q]);
        const int order[6][2] = {{6, -1}, {7, -1}, {0, -1}, {1, -1}, {2, 5}, {3, 4}};
        for (int k = 0; k < 6; ++k) {
            out_re[k] = float(yr[order[k][0]] + (order[k][1] >= 0 ? yr[order[k][1]] : 0));
            out_im[k] = float(yi[order[k][0]] + (order[k][1] >= 0 ? yi[order[k][1]] : 0));
        }
        for (int p = 1; p < 3; ++p)
            for (int q = 0; q < 2; ++q) {
                sub(ps_hyb20_2band, p, 2, q, true, yr[0], yi[0]);
                // Band 1 lies reversed: its high-pass half is the lower frequency.
                const int k = lay.sub_first[p] + (p == 1 ? 1 - q : q);
                out_re[k] = float(yr[0]);
                out_im[k] = float(yi[0]);
            }
    } else {
        const float *protos[5] = {ps_hyb34_12band, ps_hyb34_8band, ps_hyb34_4band, ps_hyb34_4band,
                                  ps_hyb34_4band};
        for (int p = 0; p < 5; ++p)
            for (int q = 0; q < lay.sub_count[p]; ++q) {
                sub(protos[p], p, lay.sub_count[p], q, false, yr[0], yi[0]);
                out_re[lay.sub_first[p] + q] = float(yr[0]);
                out_im[lay.sub_first[p] + q] = float(yi[0]);
            }
    }
    for (int p = lay.split; p < PS_QMF_BANDS; ++p) {
        out_re[p - lay.split + lay.first_whole] = whole_re[p];
        out_im[p - lay.split + lay.first_whole] = whole_im[p];
    }
}

void ps_hybrid_synthesis(const float *in_re, const float *in_im, bool is34, float *qmf_re,
                         float *qmf_im) {
    const ps_layout &lay = ps_layout_of(is34);
    for (int p = 0; p < lay.split; ++p) {
        float ar = 0, ai = 0;
        for (int k = lay.sub_first[p]; k < lay.sub_first[p] + lay.sub_count[p]; ++k) {
            ar += in_re[k];
            ai += in_im[k];
        }
        qmf_re[p] = ar;
        qmf_im[p] = ai;
    }
    for (int p = lay.split; p < PS_QMF_BANDS; ++p) {
        qmf_re[p] = in_re[p - lay.split + lay.first_whole];
        qmf_im[p] = in_im[p - lay.split + lay.first_whole];
    }
}
