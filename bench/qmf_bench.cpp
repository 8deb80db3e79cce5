// Micro-benchmark of the SBR QMF banks: a frame's 32 slots through the 32-band analysis and
// through the 64-band synthesis, at each vector level the processor has (0 plain, 1 SSE2,
// 2 AVX2, 3 AVX-512).
#include <benchmark/benchmark.h>

#include <random>

#include "filterbank/qmf.h"

namespace {

constexpr int SLOTS = 32;

// 1024 core samples are the analysis input; 32 slots of 64 complex bands are the synthesis input,
// giving 2048 output samples. The fixed seed gives every level the same data.
struct qmf_frame {
    float core[32 * SLOTS];
    float re[SLOTS][64], im[SLOTS][64];
    float out[64 * SLOTS];
    qmf_frame() {
        std::mt19937 rng(5);
        std::uniform_real_distribution<float> d(-20000.0f, 20000.0f);
        for (float &x : core) x = d(rng);
        for (int l = 0; l < SLOTS; ++l)
            for (int k = 0; k < 64; ++k) {
                re[l][k] = d(rng);
                im[l][k] = d(rng);
            }
    }
};

// Returns null once the run is marked skipped, so a caller must return before its timing loop.
const qmf_forms *forms_for(benchmark::State &state) {
    const auto level = static_cast<vector_level>(state.range(0));
    if (!vector_level_runs(level)) {
        state.SkipWithError("level not available");
        return nullptr;
    }
    return &qmf_forms_at(level);
}

void bm_qmf_analysis_frame(benchmark::State &state) {
    const qmf_forms *forms = forms_for(state);
    if (!forms) return;
    static qmf_frame f;
    static qmf_analysis_state s;
    // The static state outlives one run, so it is reset here for each level; within the loop it
    // carries on from frame to frame.
    qmf_analysis_reset(s);
    float re[SLOTS][32], im[SLOTS][32];
    for (auto _ : state) {
        forms->analysis(s, f.core, SLOTS, re, im);
        // Keeps the results observable, so that the compiler cannot drop the transform whose
        // output nothing reads.
        benchmark::DoNotOptimize(re);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(bm_qmf_analysis_frame)->DenseRange(0, 3);

void bm_qmf_synthesis_frame(benchmark::State &state) {
    const qmf_forms *forms = forms_for(state);
    if (!forms) return;
    // Built on the first run that gets here, outside the timed loop, then reused by later levels.
    static qmf_frame f;
    static qmf_synthesis_state s;
    qmf_synthesis_reset(s);
    for (auto _ : state) {
        forms->synthesis(s, f.re, f.im, SLOTS, f.out);
        benchmark::DoNotOptimize(f.out);
        benchmark::ClobberMemory();
    }
}
// The arguments 0 to 3 are cast straight to vector_level, so they must follow its order.
BENCHMARK(bm_qmf_synthesis_frame)->DenseRange(0, 3);

} // namespace
