// HF adjustment: per envelope the generated high band's energy is estimated, the gains that
// bring it to the transmitted envelope computed with the noise floor and the added sinusoids,
// held by the limiter and raised by the boost within each limiter band, smoothed over time,
// and applied; the noise floor (from the random-phase table) or the sinusoid is added.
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

constexpr float EPS = 1e-12f;
constexpr float MAX_GAIN = 1e10f;          // energy: 100 dB
constexpr float MAX_BOOST = 2.5118864315f; // energy: 1.584893192 squared

// The noise table twice over, its parts apart: a slot's run of indices is one run of each.
struct noise_rows {
    float re[1024], im[1024];
    noise_rows() {
        for (int i = 0; i < 1024; ++i) {
            re[i] = sbr_noise_table[i & 511][0];
            im[i] = sbr_noise_table[i & 511][1];
        }
    }
};

const noise_rows &doubled_noise() {
    static const noise_rows rows;
    return rows;
}

} // namespace

void sbr_hf_adjust_at_level(sbr_channel_state &s, const sbr_header &h, const sbr_freq_tables &t,
                            const sbr_channel_data &d, const sbr_levels &levels, bool reset) {
    const int kx = t.kx, m_count = t.m;
    const int l_a_prev = s.prev_l_a == s.prev_num_env ? 0 : -1;
    if (reset) {
        std::memset(s.prev_sine_mapped, 0, sizeof s.prev_sine_mapped);
        s.hist_valid = false;
        // New tables restart the noise floor's walk through the table.
        s.index_noise = 0;
    }
    const int h_sl = h.smoothing_mode ? 0 : 4;
    uint8_t sine_index[SBR_BANDS];

    for (int l = 0; l < d.num_env; ++l) {
        const int res = d.freq_res[l];
        const uint8_t *table = t.f_table[res];
        const int bands = t.n[res];
        const int start = 2 * d.t_e[l], stop = 2 * d.t_e[l + 1];
        const int noise_env = (d.num_noise > 1 && d.t_e[l] >= d.t_q[1]) ? 1 : 0;
        const bool transient = l == d.l_a || l == l_a_prev;

        float e_orig[SBR_BANDS], q_orig[SBR_BANDS], e_curr[SBR_BANDS];
        uint8_t sine_band[SBR_BANDS]; // the band of this envelope's resolution has a sinusoid
        for (int b = 0; b < bands; ++b)
            for (int k = table[b]; k < table[b + 1]; ++k) e_orig[k - kx] = levels.e_orig[l][b];
        for (int b = 0; b < t.n_q; ++b)
            for (int k = t.f_noise[b]; k < t.f_noise[b + 1]; ++k)
                q_orig[k - kx] = levels.q_orig[noise_env][b];
        // Sinusoids sit in the middle of their high-resolution band; a new one starts at the
        // transient envelope (or at once without one).
        std::memset(sine_index, 0, sizeof sine_index);
        if (d.add_harmonic_flag) {
            for (int b = 0; b < t.n[1]; ++b) {
                const int mid = (t.f_table[1][b] + t.f_table[1][b + 1]) >> 1;
                const int m = mid - kx;
                sine_index[m] = d.add_harmonic[b] && (l >= d.l_a || s.prev_sine_mapped[m]) ? 1 : 0;
            }
        }
        for (int b = 0; b < bands; ++b) {
            uint8_t any = 0;
            for (int k = table[b]; k < table[b + 1]; ++k) any |= sine_index[k - kx];
            for (int k = table[b]; k < table[b + 1]; ++k) sine_band[k - kx] = any;
        }

        // The estimated envelope: per QMF band, or averaged over the band.
        const float inv_slots = 1.0f / float(stop - start);
        for (int m = 0; m < m_count; ++m) e_curr[m] = 0;
        for (int i = start; i < stop; ++i) {
            const float *re = s.xhigh_re[i + SBR_T_HFADJ] + kx;
            const float *im = s.xhigh_im[i + SBR_T_HFADJ] + kx;
            for (int m = 0; m < m_count; ++m) e_curr[m] += re[m] * re[m] + im[m] * im[m];
        }
        for (int m = 0; m < m_count; ++m) e_curr[m] *= inv_slots;
        if (!h.interpol_freq) {
            for (int b = 0; b < bands; ++b) {
                float sum = 0;
                for (int k = table[b]; k < table[b + 1]; ++k) sum += e_curr[k - kx];
                sum /= float(table[b + 1] - table[b]);
                for (int k = table[b]; k < table[b + 1]; ++k) e_curr[k - kx] = sum;
            }
        }

        // Gains, noise and sinusoid levels (all as energies), limited per limiter band.
        float gain[SBR_BANDS], q_m[SBR_BANDS], s_m[SBR_BANDS];
        for (int m = 0; m < m_count; ++m) {
            const float q = q_orig[m];
            const float e = e_orig[m];
            q_m[m] = e * q / (1.0f + q);
            s_m[m] = sine_index[m] ? e / (1.0f + q) : 0.0f;
            if (sine_band[m])
                gain[m] = e / (EPS + e_curr[m]) * (q / (1.0f + q));
            else if (!transient)
                gain[m] = e / ((EPS + e_curr[m]) * (1.0f + q));
            else
                gain[m] = e / (EPS + e_curr[m]);
        }
        const float limiter = sbr_limiter_gain[h.limiter_gains] * sbr_limiter_gain[h.limiter_gains];
        for (int b = 0; b < t.n_lim; ++b) {
            const int lo = t.f_lim[b] - kx, hi = t.f_lim[b + 1] - kx;
            float sum_orig = 0, sum_curr = 0;
            for (int m = lo; m < hi; ++m) {
                sum_orig += e_orig[m];
                sum_curr += e_curr[m];
            }
            const float g_max = std::min(limiter * (EPS + sum_orig) / (EPS + sum_curr), MAX_GAIN);
            for (int m = lo; m < hi; ++m) {
                if (gain[m] > g_max) {
                    q_m[m] *= g_max / gain[m];
                    gain[m] = g_max;
                }
            }
            float den = 0;
            for (int m = lo; m < hi; ++m) {
                den += e_curr[m] * gain[m] + s_m[m];
                if (s_m[m] == 0 && !transient) den += q_m[m];
            }
            const float boost = std::min((EPS + sum_orig) / (EPS + den), MAX_BOOST);
            for (int m = lo; m < hi; ++m) {
                gain[m] *= boost;
                q_m[m] *= boost;
                s_m[m] *= boost;
            }
        }
        for (int m = 0; m < m_count; ++m) {
            gain[m] = std::sqrt(gain[m]);
            q_m[m] = std::sqrt(q_m[m]);
            s_m[m] = std::sqrt(s_m[m]);
        }

        // The smoothing history starts from the first envelope's gains.
        if (!s.hist_valid) {
            for (int j = 0; j < 4; ++j) {
                std::memcpy(s.g_hist[j], gain, sizeof gain);
                std::memcpy(s.q_hist[j], q_m, sizeof q_m);
            }
            s.hist_valid = true;
        }
        const bool smooth = h_sl != 0 && !transient;
        const float *w = sbr_smoothing_weight_by_age;
        // Noise where no sinusoid is and the envelope is not a transient's: the noise level
        // as used, zero elsewhere; (-1)^k of each band k = m + kx for the sinusoids.
        float q_noise[SBR_BANDS], sign[SBR_BANDS];
        for (int m = 0; m < m_count; ++m) {
            q_noise[m] = s_m[m] == 0 && !transient ? 1.0f : 0.0f;
            sign[m] = ((m + kx) & 1) ? -1.0f : 1.0f;
        }
        const noise_rows &noise = doubled_noise();
        for (int i = start, j = 0; i < stop; ++i, ++j) {
            // The gains of the slot: smoothed over the last four (g_hist[a - 1] is a slots
            // before the envelope, the envelope's own slots have its gain).
            float g_filt[SBR_BANDS], q_filt[SBR_BANDS];
            const float *gf = gain, *qf = q_m;
            if (smooth) {
                const float *gh[5], *qh[5];
                for (int a = 0; a < 5; ++a) {
                    gh[a] = a <= j ? gain : s.g_hist[a - j - 1];
                    qh[a] = a <= j ? q_m : s.q_hist[a - j - 1];
                }
                for (int m = 0; m < m_count; ++m) {
                    g_filt[m] = w[0] * gh[0][m] + w[1] * gh[1][m] + w[2] * gh[2][m] +
                                w[3] * gh[3][m] + w[4] * gh[4][m];
                    q_filt[m] = w[0] * qh[0][m] + w[1] * qh[1][m] + w[2] * qh[2][m] +
                                w[3] * qh[3][m] + w[4] * qh[4][m];
                }
                gf = g_filt;
                qf = q_filt;
            }
            const float *xr = s.xhigh_re[i + SBR_T_HFADJ] + kx;
            const float *xi = s.xhigh_im[i + SBR_T_HFADJ] + kx;
            float *yr = s.y_re[i] + kx, *yi = s.y_im[i] + kx;
            static const float phase_re[4] = {1, 0, -1, 0}, phase_im[4] = {0, 1, 0, -1};
            const float pr = phase_re[s.index_sine], pi = phase_im[s.index_sine];
            const float *nr = noise.re + ((s.index_noise + 1) & 511);
            const float *ni = noise.im + ((s.index_noise + 1) & 511);
            for (int m = 0; m < m_count; ++m) {
                const float q = qf[m] * q_noise[m];
                yr[m] = xr[m] * gf[m] + q * nr[m] + s_m[m] * pr;
                yi[m] = xi[m] * gf[m] + q * ni[m] + s_m[m] * sign[m] * pi;
            }
            s.index_noise = (s.index_noise + m_count) & 511;
            s.index_sine = (s.index_sine + 1) & 3;
        }
        // The history after the envelope: its gains for its own slots, the older ones moved on.
        const int len = stop - start;
        for (int a = 4; a >= 1; --a) {
            if (a <= len) {
                std::memcpy(s.g_hist[a - 1], gain, sizeof gain);
                std::memcpy(s.q_hist[a - 1], q_m, sizeof q_m);
            } else {
                std::memcpy(s.g_hist[a - 1], s.g_hist[a - len - 1], sizeof gain);
                std::memcpy(s.q_hist[a - 1], s.q_hist[a - len - 1], sizeof q_m);
            }
        }
        if (l == d.num_env - 1) std::memcpy(s.prev_sine_mapped, sine_index, sizeof sine_index);
    }
    s.prev_l_a = d.l_a;
    s.prev_num_env = d.num_env;
}

} // namespace SBR_LEVEL
