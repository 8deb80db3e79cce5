// HF adjustment: per envelope the generated high band's energy is estimated, the gains that
// bring it to the transmitted envelope computed with the noise floor and the added sinusoids,
// held by the limiter and raised by the boost within each limiter band, smoothed over time,
// and applied; the noise floor (from the random-phase table) or the sinusoid is added.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "sbr/sbr_decoder.h"
#include "sbr/sbr_tables.h"

namespace {

constexpr float EPS = 1e-12f;
constexpr float MAX_GAIN = 1e10f;          // energy: 100 dB
constexpr float MAX_BOOST = 2.5118864315f; // energy: 1.584893192 squared

} // namespace

void sbr_hf_adjust(sbr_channel_state &s, const sbr_header &h, const sbr_freq_tables &t,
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
        for (int m = 0; m < m_count; ++m) {
            float sum = 0;
            for (int i = start; i < stop; ++i) {
                const float re = s.xhigh_re[i + SBR_T_HFADJ][m + kx];
                const float im = s.xhigh_im[i + SBR_T_HFADJ][m + kx];
                sum += re * re + im * im;
            }
            e_curr[m] = sum * inv_slots;
        }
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
        for (int i = start; i < stop; ++i) {
            float g_filt[SBR_BANDS], q_filt[SBR_BANDS];
            if (smooth) {
                // g_hist[0] is one slot back, g_hist[3] four.
                for (int m = 0; m < m_count; ++m) {
                    g_filt[m] = w[0] * gain[m] + w[1] * s.g_hist[0][m] + w[2] * s.g_hist[1][m] +
                                w[3] * s.g_hist[2][m] + w[4] * s.g_hist[3][m];
                    q_filt[m] = w[0] * q_m[m] + w[1] * s.q_hist[0][m] + w[2] * s.q_hist[1][m] +
                                w[3] * s.q_hist[2][m] + w[4] * s.q_hist[3][m];
                }
            } else {
                std::memcpy(g_filt, gain, sizeof gain);
                std::memcpy(q_filt, q_m, sizeof q_m);
            }
            std::memmove(s.g_hist[1], s.g_hist[0], 3 * sizeof s.g_hist[0]);
            std::memmove(s.q_hist[1], s.q_hist[0], 3 * sizeof s.q_hist[0]);
            std::memcpy(s.g_hist[0], gain, sizeof gain);
            std::memcpy(s.q_hist[0], q_m, sizeof q_m);

            const float *xr = s.xhigh_re[i + SBR_T_HFADJ] + kx;
            const float *xi = s.xhigh_im[i + SBR_T_HFADJ] + kx;
            float *yr = s.y_re[i] + kx, *yi = s.y_im[i] + kx;
            const int sine = s.index_sine;
            // (-1)^(k) of the band k = m + kx for the imaginary part of the sinusoid.
            float sign = (kx & 1) ? -1.0f : 1.0f;
            int noise = s.index_noise;
            for (int m = 0; m < m_count; ++m) {
                noise = (noise + 1) & 511;
                float re = xr[m] * g_filt[m], im = xi[m] * g_filt[m];
                if (s_m[m] != 0) {
                    switch (sine) {
                    case 0:
                        re += s_m[m];
                        break;
                    case 1:
                        im += sign * s_m[m];
                        break;
                    case 2:
                        re -= s_m[m];
                        break;
                    default:
                        im -= sign * s_m[m];
                        break;
                    }
                } else if (!transient) {
                    re += q_filt[m] * sbr_noise_table[noise][0];
                    im += q_filt[m] * sbr_noise_table[noise][1];
                }
                yr[m] = re;
                yi[m] = im;
                sign = -sign;
            }
            s.index_noise = (s.index_noise + m_count) & 511;
            s.index_sine = (s.index_sine + 1) & 3;
        }
        if (l == d.num_env - 1) std::memcpy(s.prev_sine_mapped, sine_index, sizeof sine_index);
    }
    s.prev_l_a = d.l_a;
    s.prev_num_env = d.num_env;
}
