// Micro-benchmarks of the tools over a frame, at each vector level the processor has (0 plain,
// 1 SSE2, 2 AVX2): temporal noise shaping of long windows with the two filters of order 6 a
// 128 kbps stereo stream carries (the lower about 170 lines, the upper about 360), of one channel
// or of both; noise substitution of the bands a 64 kbps stereo stream fills with noise.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <random>
#include <vector>

#include "syntax/channel_element.h"
#include "syntax/codebook_ids.h"
#include "syntax/window_info.h"
#include "tools/mid_side.h"
#include "tools/noise_substitution.h"
#include "tools/tns.h"

namespace {

tns_window two_filters() {
    tns_window w{};
    w.n_filt = 2;
    w.coef_res = 4;
    const int32_t bands[2][2] = {{40, 26}, {26, 17}}; // high, low: as tns_data reads them
    for (int f = 0; f < 2; ++f) {
        w.filters[f].high_band = bands[f][0];
        w.filters[f].low_band = bands[f][1];
        w.filters[f].order = 6;
        for (int i = 0; i < 6; ++i) w.filters[f].coef[i] = int16_t(i % 2 ? -1 : 1);
    }
    return w;
}

// False (the benchmark marked skipped) when this processor does not run the level.
bool level_runs(benchmark::State &state, vector_level level) {
    if (vector_level_runs(level)) return true;
    state.SkipWithError("level not run by this processor");
    return false;
}

void bm_tns_frame(benchmark::State &state) {
    const auto level = static_cast<vector_level>(state.range(0));
    const int channels = static_cast<int>(state.range(1));
    if (!level_runs(state, level)) return;
    band_layouts layouts{};
    build_window_info(layouts, 4);
    const tns_window window = two_filters();
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> d(-1000.0f, 1000.0f);
    std::vector<float> source(2048), lines(2048);
    for (float &x : source) x = d(rng);
    tns_jobs jobs;
    int filtered = 0;
    for (auto _ : state) {
        lines = source;
        jobs.count = 0;
        for (int c = 0; c < channels; ++c)
            tns_add_window(jobs, lines.data() + 1024 * c, 49, layouts.long_info.band_tops[0], 1,
                           window, 4, 2, c * 8);
        filtered = 0;
        for (int k = 0; k < jobs.count; ++k) filtered += jobs.job[k].count;
        tns_run_jobs_at(level, jobs);
        benchmark::DoNotOptimize(lines.data());
        benchmark::ClobberMemory();
    }
    state.counters["lines"] = filtered;
}
BENCHMARK(bm_tns_frame)->ArgsProduct({{0, 1, 2}, {1, 2}});

// Kind 0: a long window at 44.1 kHz with seven noise bands of 24 to 32 lines among the upper
// ones (208 lines, the average a 64 kbps frame has); kind 1: eight short windows in two groups,
// bands 8 to 12 of each window noise (12 and 16 lines).
void bm_noise_frame(benchmark::State &state) {
    const auto level = static_cast<vector_level>(state.range(0));
    const bool short_windows = state.range(1) != 0;
    if (!level_runs(state, level)) return;
    band_layouts layouts{};
    build_window_info(layouts, 4);
    const window_info &info = short_windows ? layouts.short_info : layouts.long_info;
    const uint8_t long_groups[8] = {1}, short_groups[8] = {3, 8};
    uint8_t codebooks[128] = {};
    int16_t energies[128] = {};
    if (short_windows) {
        for (int g = 0; g < 2; ++g)
            for (int b = 8; b <= 12; ++b) codebooks[14 * g + b] = NOISE_HCB;
    } else {
        for (const int b : {25, 26, 27, 29, 30, 31, 33}) codebooks[b] = NOISE_HCB;
    }
    for (int b = 0; b < 128; ++b) energies[b] = int16_t(b % 9 - 20);
    noise_generator gen{};
    uint32_t pair_seeds[128] = {};
    std::vector<float> coefs(1024);
    for (auto _ : state) {
        apply_noise_substitution_at(level, gen, pair_seeds, info,
                                    short_windows ? short_groups : long_groups, codebooks, energies,
                                    coefs.data());
        benchmark::DoNotOptimize(coefs.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(bm_noise_frame)->ArgsProduct({{0, 1, 2}, {0, 1}});

// Long windows whose noise bands (about a third of bands 20 to 39) change from frame to frame
// among 64, as a stream's do: the branches of the band walk and of the band widths cannot be
// learnt as with one frame repeated.
void bm_noise_varied(benchmark::State &state) {
    const auto level = static_cast<vector_level>(state.range(0));
    if (!level_runs(state, level)) return;
    band_layouts layouts{};
    build_window_info(layouts, 4);
    const uint8_t long_groups[8] = {1};
    std::mt19937 rng(3);
    std::vector<std::array<uint8_t, 128>> books(64);
    for (auto &b : books) {
        b.fill(0);
        for (int k = 20; k < 40; ++k)
            if (rng() % 3 == 0) b[k] = NOISE_HCB;
    }
    int16_t energies[128] = {};
    noise_generator gen{};
    uint32_t pair_seeds[128] = {};
    std::vector<float> coefs(1024);
    size_t f = 0;
    for (auto _ : state) {
        apply_noise_substitution_at(level, gen, pair_seeds, layouts.long_info, long_groups,
                                    books[f++ & 63].data(), energies, coefs.data());
        benchmark::DoNotOptimize(coefs.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(bm_noise_varied)->Arg(0)->Arg(1)->Arg(2);

// M/S of a long window at 44.1 kHz (49 bands) whose flags change from frame to frame among 64:
// kind 0 about three bands in four flagged (128 kbps stereo), kind 1 about one in two.
void bm_mid_side_varied(benchmark::State &state) {
    const auto level = static_cast<vector_level>(state.range(0));
    if (!level_runs(state, level)) return;
    band_layouts layouts{};
    build_window_info(layouts, 4);
    const uint8_t long_groups[8] = {1};
    const unsigned in_four = state.range(1) == 0 ? 3 : 2;
    std::mt19937 rng(7);
    std::vector<std::array<uint8_t, 128>> flags(64);
    for (auto &m : flags) {
        m.fill(0);
        for (int b = 0; b < 49; ++b) m[b] = uint8_t(rng() % 4 < in_four);
    }
    std::vector<float> first(1024, 0.5f), second(1024, 0.25f);
    size_t f = 0;
    for (auto _ : state) {
        apply_mid_side_at(level, layouts.long_info, long_groups, flags[f++ & 63].data(),
                          second.data(), first.data());
        benchmark::DoNotOptimize(first.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(bm_mid_side_varied)->ArgsProduct({{0, 1, 2}, {0, 1}});

// Band codebooks from section lists that change from frame to frame among 64: kind 0 a long
// window's 49 bands in 8 to 23 sections, kind 1 three groups of 14 short bands in 2 to 6 each.
void bm_band_codebooks(benchmark::State &state) {
    const auto level = static_cast<vector_level>(state.range(0));
    if (!level_runs(state, level)) return;
    const bool short_windows = state.range(1) != 0;
    std::mt19937 rng(11);
    std::vector<section_list> lists(64);
    for (auto &s : lists) {
        s = section_list{};
        const int groups = short_windows ? 3 : 1, per_group = short_windows ? 14 : 49;
        const int wanted = short_windows ? 2 + int(rng() % 5) : 8 + int(rng() % 16);
        int n = 0;
        for (int g = 0; g < groups; ++g)
            for (int k = 0; k < wanted; ++k) {
                const int end = g * per_group + (k + 1) * per_group / wanted;
                if (n > 0 && end <= s.end_band[n - 1]) continue;
                s.codebook[n] = uint8_t(1 + rng() % 11);
                s.end_band[n++] = uint8_t(end);
            }
        s.count = n;
    }
    uint8_t codebooks[128];
    size_t f = 0;
    for (auto _ : state) {
        const section_list &s = lists[f++ & 63];
        benchmark::DoNotOptimize(fill_band_codebooks_at(level, s, s.count, codebooks));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(bm_band_codebooks)->ArgsProduct({{0, 1, 2}, {0, 1}});

} // namespace
