#include "noise_substitution.h"

#include <cmath>

#include "group_walk.h"
#include "syntax/codebook_ids.h"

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

namespace {

// 2^(e/4) for the noise energies streams use, each the same float the plain expression gives.
constexpr int NOISE_GAIN_LOW = -512, NOISE_GAIN_COUNT = 1024;

float noise_gain_computed(int e) {
    return float(std::pow(2.0, 0.25 * e));
}

struct noise_gain_table {
    float gain[NOISE_GAIN_COUNT];
    noise_gain_table() : gain{} {
        for (int i = 0; i < NOISE_GAIN_COUNT; ++i)
            gain[i] = noise_gain_computed(NOISE_GAIN_LOW + i);
    }
};

const noise_gain_table noise_gains;

float noise_gain(int e) {
    const unsigned i = unsigned(e - NOISE_GAIN_LOW);
    return i < unsigned(NOISE_GAIN_COUNT) ? noise_gains.gain[i] : noise_gain_computed(e);
}

// Two steps of the generator at once: x'' = A2 x + C2.
constexpr uint32_t LCG_A = 1664525u, LCG_C = 1013904223u;
constexpr uint32_t LCG_A2 = LCG_A * LCG_A, LCG_C2 = LCG_A * LCG_C + LCG_C;

// The values of fill_noise_band before their normalisation; advances state by count steps. Two
// interleaved runs of the generator, two steps at a time each, halve its chain of multiplies.
void raw_noise(float *lines, int count, uint32_t &state) {
    const float p = float(1.0 / std::sqrt(double(count) * 1.5625e18));
    uint32_t odd = state * LCG_A + LCG_C;    // after steps 1, 3, 5, ...
    uint32_t even = state * LCG_A2 + LCG_C2; // after steps 2, 4, 6, ...
    uint32_t last = state;
    int i = 0;
    for (; i + 2 <= count; i += 2) {
        lines[i] = float(double(int32_t(odd)) * double(p));
        lines[i + 1] = float(double(int32_t(even)) * double(p));
        last = even;
        odd = odd * LCG_A2 + LCG_C2;
        even = even * LCG_A2 + LCG_C2;
    }
    if (i < count) {
        lines[i] = float(double(int32_t(odd)) * double(p));
        last = odd;
    }
    state = last;
}

struct noise_band {
    float *lines;
    int count;
    int energy;
};

// visit(lines, count, state, energy) for every noise band of the frame in order, with the
// generator state its noise comes from: the process state for a band of its own (saved for a
// correlated band of the pair's second channel), the saved one for a correlated band (113).
template <class Visit>
void for_each_noise_band(noise_generator &gen, uint32_t *pair_seeds, const window_info &info,
                         const uint8_t *window_groups, const uint8_t *sfb_codebook,
                         const int16_t *scale_factors, float *coefs, Visit &&visit) {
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
                if (cb == NOISE_HCB) pair_seeds[base + b] = gen.state;
                visit(lines, count, cb == NOISE_HCB ? gen.state : pair_seeds[base + b],
                      energies[b]);
            }
        }
    });
}

// Sums of squares of up to four bands side by side: each band's running sum, rounded to float
// at every step as fill_noise_band does, is a chain of its own, and four chains keep the
// processor busy where one would wait on each addition. Lines past a band's end add zero, which
// leaves a sum as it is.
void band_energies(const noise_band *bands, int n, float *energy) {
    int longest = 0;
    for (int k = 0; k < n; ++k) longest = bands[k].count > longest ? bands[k].count : longest;
    float e[4] = {};
    const float *lines[4];
    int count[4];
    for (int k = 0; k < 4; ++k) {
        lines[k] = k < n ? bands[k].lines : nullptr;
        count[k] = k < n ? bands[k].count : 0;
    }
    for (int i = 0; i < longest; ++i)
        for (int k = 0; k < 4; ++k) {
            const double v = i < count[k] ? double(lines[k][i]) : 0.0;
            e[k] = float(double(e[k]) + v * v);
        }
    for (int k = 0; k < n; ++k) energy[k] = e[k];
}

} // namespace

void apply_noise_substitution(noise_generator &gen, uint32_t *pair_seeds, const window_info &info,
                              const uint8_t *window_groups, const uint8_t *sfb_codebook,
                              const int16_t *scale_factors, float *coefs) {
    // The raw values of every noise band first, in order (the generator runs through them),
    // then the energies four bands at a time, then the scaling.
    // A frame has at most 8 windows of 15 bands or one of 51.
    noise_band bands[128];
    int n = 0;
    for_each_noise_band(gen, pair_seeds, info, window_groups, sfb_codebook, scale_factors, coefs,
                        [&](float *lines, int count, uint32_t &state, int energy) {
                            if (n == 128) return;
                            raw_noise(lines, count, state);
                            bands[n++] = {lines, count, energy};
                        });
    float energy[128];
    for (int k = 0; k < n; k += 4) band_energies(bands + k, n - k < 4 ? n - k : 4, energy + k);
    for (int k = 0; k < n; ++k) {
        const float g = float(1.0 / std::sqrt(double(energy[k])));
        const float gain = noise_gain(bands[k].energy);
        float *lines = bands[k].lines;
        for (int i = 0; i < bands[k].count; ++i) lines[i] = lines[i] * g * gain;
    }
}

// The plain form: each band filled, normalised and scaled in turn.
void apply_noise_substitution_reference(noise_generator &gen, uint32_t *pair_seeds,
                                        const window_info &info, const uint8_t *window_groups,
                                        const uint8_t *sfb_codebook, const int16_t *scale_factors,
                                        float *coefs) {
    for_each_noise_band(gen, pair_seeds, info, window_groups, sfb_codebook, scale_factors, coefs,
                        [](float *lines, int count, uint32_t &state, int energy) {
                            fill_noise_band(lines, count, state);
                            const float gain = float(std::pow(2.0, 0.25 * energy));
                            for (int i = 0; i < count; ++i) lines[i] *= gain;
                        });
}
