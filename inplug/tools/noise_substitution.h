// Perceptual noise substitution: fills noise bands (codebook 13) with scaled pseudo-random noise,
// and pair bands marked 113 with the noise of the pair's first channel.
#pragma once

#include <cstdint>

#include "common/vector_forms.h"
#include "syntax/window_info.h"

// A decoder's generator: it runs on through the noise bands of the stream, channel after
// channel.
struct noise_generator {
    uint32_t state;
};

inline void noise_lcg_step(uint32_t &state) {
    state = state * 1664525u + 1013904223u;
}

// count noise values of total energy 1; advances state by count steps.
void fill_noise_band(float *lines, int count, uint32_t &state);

// pair_seeds (laid out like sfb_codebook) belongs to the element: each noise band stores the
// state its noise started from, and a correlated band (113) of a pair's second channel starts
// from the stored one. sfb_codebook has 128 entries (those past the frame's bands are ignored).
void apply_noise_substitution(noise_generator &gen, uint32_t *pair_seeds, const window_info &info,
                              const uint8_t *window_groups, const uint8_t *sfb_codebook,
                              const int16_t *scale_factors, float *coefs);
// apply_noise_substitution with the forms of one vector level (apply_noise_substitution: the
// chosen level's).
void apply_noise_substitution_at(vector_level level, noise_generator &gen, uint32_t *pair_seeds,
                                 const window_info &info, const uint8_t *window_groups,
                                 const uint8_t *sfb_codebook, const int16_t *scale_factors,
                                 float *coefs);
// The same, band after band with fill_noise_band: the plain form the fast one is tested against.
void apply_noise_substitution_reference(noise_generator &gen, uint32_t *pair_seeds,
                                        const window_info &info, const uint8_t *window_groups,
                                        const uint8_t *sfb_codebook, const int16_t *scale_factors,
                                        float *coefs);
