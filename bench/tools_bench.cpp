// Micro-benchmark of temporal noise shaping over a frame: long windows with the two filters of
// order 6 a 128 kbps stereo stream carries (the lower about 170 lines, the upper about 360), of
// one channel or of both, at each vector level the processor has (0 plain, 1 SSE2, 2 AVX2).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "syntax/window_info.h"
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

void bm_tns_frame(benchmark::State &state) {
    const auto level = static_cast<vector_level>(state.range(0));
    const int channels = static_cast<int>(state.range(1));
    if (!vector_level_runs(level)) {
        state.SkipWithError("level not run by this processor");
        return;
    }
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

} // namespace
