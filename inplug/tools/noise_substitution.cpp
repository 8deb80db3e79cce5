#include "noise_substitution.h"

#include <cmath>

#include "channel_state.h"
#include "group_walk.h"

namespace {

// Zero when the library is loaded; open and close leave it alone, so the noise of a stream
// depends on everything decoded before it in the process.
noise_generator noise_generator_instance{};

} // namespace

noise_generator &process_noise_generator() {
    return noise_generator_instance;
}

void fill_noise_band(float *lines, int count, uint32_t &state) {
    // The raw values are scaled near unit energy first so the sum of squares stays well inside
    // single precision; the exact normalisation follows.
    const float p = float(1.0 / std::sqrt(double(count) * 1.5625e18));
    float energy = 0.0f;
    for (int i = 0; i < count; ++i) {
        noise_lcg_step(state);
        const float v = float(double(int32_t(state)) * double(p));
        lines[i] = v;
        energy = float(double(energy) + double(v) * double(v));
    }
    const float g = float(1.0 / std::sqrt(double(energy)));
    for (int i = 0; i < count; ++i) lines[i] *= g;
}

void apply_noise_substitution(noise_generator &gen, const window_info &info,
                              const uint8_t *window_groups, const uint8_t *sfb_codebook,
                              const int16_t *scale_factors, float *coefs) {
    walk_groups(info, window_groups, [&](int first, int end, int bands, int base) {
        for (int v = first; v < end; ++v) {
            const int16_t *tops = info.band_tops[v];
            float *window = coefs + window_first_line(info, v);
            const int16_t *energies = scale_factors + window_first_row_entry(info, v);
            for (int b = 0; b < bands; ++b) {
                const uint8_t cb = sfb_codebook[base + b];
                if (cb != NOISE_HCB && cb != NOISE_HCB_PAIRED) continue;
                float *lines = window + band_start(tops, b);
                const int count = tops[b] - band_start(tops, b);
                if (cb == NOISE_HCB) {
                    // Saved for a correlated band (113) of the pair's second channel.
                    gen.pair_seeds[base + b] = gen.state;
                    fill_noise_band(lines, count, gen.state);
                } else {
                    fill_noise_band(lines, count, gen.pair_seeds[base + b]);
                }
                const float gain = float(std::pow(2.0, 0.25 * energies[b]));
                for (int i = 0; i < count; ++i) lines[i] *= gain;
            }
        }
    });
}
