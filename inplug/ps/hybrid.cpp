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

#include "filterbank/lanes.h"
#include "ps/ps_stages.h"
#include "ps/ps_tables.h"

namespace {

constexpr double pi = 3.14159265358979323846;
constexpr int taps = PS_HYBRID_TAPS;
constexpr int history = PS_HYBRID_TAPS - 1;

// The modulated filters of one split, tap-major (row m holds every sub-band's coefficient of
// x(n - m), so a tap is applied to all sub-bands at once).
struct split_filter {
    float re[taps][12], im[taps][12];

    split_filter(const float *proto, int bands) : re{}, im{} {
        for (int q = 0; q < bands; ++q)
            for (int m = 0; m < taps; ++m) {
                const double theta = 2 * pi * (q + 0.5) * (m - 6) / bands;
                re[m][q] = float(proto[m] * std::cos(theta));
                im[m][q] = float(proto[m] * std::sin(theta));
            }
    }
};

struct hybrid_filters {
    split_filter f8{ps_hyb20_8band, 8};    // 20-band layout, QMF band 0
    split_filter f12{ps_hyb34_12band, 12}; // 34-band layout, QMF band 0
    split_filter g8{ps_hyb34_8band, 8};    // 34-band layout, QMF band 1
    split_filter f4{ps_hyb34_4band, 4};    // 34-band layout, QMF bands 2..4
};

const hybrid_filters &filters() {
    static const hybrid_filters f;
    return f;
}

// One complex split of QMF band p into `bands` sub-bands: out[q] = sum_m G_q(m) x(n - m), x(n - m)
// at row r - m. Taps m and 12 - m have conjugate coefficients (c + js, c - js), so each pair costs
// c (x1 + x2) + js (x1 - x2), with the sums and differences shared by every sub-band.
template <int bands>
void split_band(const float (*x_re)[PS_MAX_SPLIT], const float (*x_im)[PS_MAX_SPLIT], int r, int p,
                const split_filter &g, float *out_re, float *out_im) {
    float sr[6], si[6], dr[6], di[6];
    for (int m = 0; m < 6; ++m) {
        const float ar = x_re[r - m][p], ai = x_im[r - m][p];
        const float br = x_re[r - 12 + m][p], bi = x_im[r - 12 + m][p];
        sr[m] = ar + br, si[m] = ai + bi;
        dr[m] = ar - br, di[m] = ai - bi;
    }
    const float cr = x_re[r - 6][p], ci = x_im[r - 6][p];
#if AACPLUG_SSE2
    // Four sub-bands to a vector, in the order of the plain sums below (the same floats).
    constexpr int n = bands / 4;
    f4 yr[n], yi[n];
    for (int j = 0; j < n; ++j) {
        const f4 c = f4::loadu(&g.re[6][4 * j]);
        yr[j] = c * f4(cr), yi[j] = c * f4(ci);
    }
    for (int m = 0; m < 6; ++m) {
        const f4 vsr(sr[m]), vsi(si[m]), vdr(dr[m]), vdi(di[m]);
        for (int j = 0; j < n; ++j) {
            const f4 a = f4::loadu(&g.re[m][4 * j]), b = f4::loadu(&g.im[m][4 * j]);
            yr[j] = yr[j] + (a * vsr - b * vdi);
            yi[j] = yi[j] + (a * vsi + b * vdr);
        }
    }
    for (int j = 0; j < n; ++j) {
        f4::storeu(out_re + 4 * j, yr[j]);
        f4::storeu(out_im + 4 * j, yi[j]);
    }
#else
    float yr[bands], yi[bands];
    for (int q = 0; q < bands; ++q) yr[q] = g.re[6][q] * cr, yi[q] = g.re[6][q] * ci;
    for (int m = 0; m < 6; ++m)
        for (int q = 0; q < bands; ++q) {
            yr[q] += g.re[m][q] * sr[m] - g.im[m][q] * di[m];
            yi[q] += g.re[m][q] * si[m] + g.im[m][q] * dr[m];
        }
    for (int q = 0; q < bands; ++q) out_re[q] = yr[q], out_im[q] = yi[q];
#endif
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
        split_band<8>(qmf_re, qmf_im, r, 0, f.f8, yr, yi);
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
    split_band<12>(qmf_re, qmf_im, r, 0, f.f12, out_re, out_im);
    split_band<8>(qmf_re, qmf_im, r, 1, f.g8, out_re + 12, out_im + 12);
    for (int p = 2; p < 5; ++p)
        split_band<4>(qmf_re, qmf_im, r, p, f.f4, out_re + 20 + 4 * (p - 2),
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
