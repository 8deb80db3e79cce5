// Dequantisation of the envelope energies and noise floor levels, with the coupled pair's level
// and balance turned back into two channels. Exponents are held to a range no stream of 16-bit
// audio reaches, so a damaged value cannot make an infinite gain.
#include <algorithm>
#include <cmath>

#include "sbr/sbr_decoder.h"
#include "sbr/sbr_tables.h"

namespace {

float pow2(float e) {
    return std::exp2(std::clamp(e, -40.0f, 60.0f));
}

} // namespace

void sbr_dequantise(const sbr_freq_tables &t, const sbr_channel_data *data, bool coupling,
                    int channels, sbr_levels *levels) {
    const float nfo = float(sbr_noise_floor_offset);
    if (!coupling) {
        for (int c = 0; c < channels; ++c) {
            const sbr_channel_data &d = data[c];
            const float a = d.amp_res ? 1.0f : 2.0f;
            for (int l = 0; l < d.num_env; ++l)
                for (int k = 0; k < t.n[d.freq_res[l]]; ++k)
                    levels[c].e_orig[l][k] = 64.0f * pow2(d.env[l][k] / a);
            for (int l = 0; l < d.num_noise; ++l)
                for (int k = 0; k < t.n_q; ++k) levels[c].q_orig[l][k] = pow2(nfo - d.noise[l][k]);
        }
        return;
    }
    // Coupled: channel 0 holds the level, channel 1 the balance (both share one grid).
    const sbr_channel_data &d0 = data[0], &d1 = data[1];
    const float a = d0.amp_res ? 1.0f : 2.0f;
    const float pan = d0.amp_res ? 12.0f : 24.0f;
    for (int l = 0; l < d0.num_env; ++l)
        for (int k = 0; k < t.n[d0.freq_res[l]]; ++k) {
            const float level = 64.0f * pow2(d0.env[l][k] / a + 1.0f);
            const float r = pow2((pan - d1.env[l][k]) / a);
            levels[0].e_orig[l][k] = level / (1.0f + r);
            levels[1].e_orig[l][k] = level * r / (1.0f + r);
        }
    for (int l = 0; l < d0.num_noise; ++l)
        for (int k = 0; k < t.n_q; ++k) {
            const float level = pow2(nfo - d0.noise[l][k] + 1.0f);
            const float r = pow2(12.0f - d1.noise[l][k]);
            levels[0].q_orig[l][k] = level / (1.0f + r);
            levels[1].q_orig[l][k] = level * r / (1.0f + r);
        }
}
