// Micro-benchmark of the inverse transforms of the synthesis filterbank (and the forward MDCT of
// long-term prediction) for both block sizes.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "filterbank/fft.h"
#include "filterbank/imdct.h"
#include "filterbank/synthesis.h"

namespace {

std::vector<float> random_block(int n) {
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> d(-1000.0f, 1000.0f);
    std::vector<float> v(n);
    for (float &f : v) f = d(rng);
    return v;
}

void bm_imdct(benchmark::State &state) {
    const int n = static_cast<int>(state.range(0));
    build_fft_order();
    const std::vector<float> coefs = random_block(n);
    std::vector<float> buf(n);
    for (auto _ : state) {
        std::copy(coefs.begin(), coefs.begin() + n / 2, buf.begin());
        imdct(buf.data(), n);
        benchmark::DoNotOptimize(buf.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(bm_imdct)->Arg(2048)->Arg(256);

// The IMDCT at each vector level the processor has (0 plain, 1 SSE2, 2 AVX2, 3 AVX-512).
void bm_imdct_at(benchmark::State &state) {
    const int n = static_cast<int>(state.range(0));
    const auto level = static_cast<vector_level>(state.range(1));
    if (!vector_level_runs(level)) {
        state.SkipWithError("level not available");
        return;
    }
    const imdct_forms &forms = imdct_forms_at(level);
    build_fft_order();
    const std::vector<float> coefs = random_block(n);
    std::vector<float> out(n);
    for (auto _ : state) {
        forms.into(coefs.data(), out.data(), n);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(bm_imdct_at)->ArgsProduct({{2048, 256}, {0, 1, 2, 3}});

void bm_mdct(benchmark::State &state) {
    const int n = static_cast<int>(state.range(0));
    build_fft_order();
    const std::vector<float> block = random_block(n);
    std::vector<float> buf(n);
    for (auto _ : state) {
        std::copy(block.begin(), block.end(), buf.begin());
        mdct(buf.data(), n);
        benchmark::DoNotOptimize(buf.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(bm_mdct)->Arg(2048)->Arg(256);

// One channel's frame synthesis: only long (0) or eight short (2).
void bm_synthesize_frame(benchmark::State &state) {
    const int seq = static_cast<int>(state.range(0));
    build_fft_order();
    const std::vector<float> coefs = random_block(1024);
    std::vector<float> overlap(2048, 0.0f), out(1024);
    const uint8_t shapes[2] = {1, 0};
    for (auto _ : state) {
        synthesize_frame(seq, shapes, coefs.data(), overlap.data(), out.data());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(bm_synthesize_frame)->Arg(0)->Arg(2);

// The same at each vector level the processor has (second argument as for bm_imdct_at).
void bm_synthesize_frame_at(benchmark::State &state) {
    const int seq = static_cast<int>(state.range(0));
    const auto level = static_cast<vector_level>(state.range(1));
    if (!vector_level_runs(level)) {
        state.SkipWithError("level not available");
        return;
    }
    const synthesis_forms &forms = synthesis_forms_at(level);
    build_fft_order();
    const std::vector<float> coefs = random_block(1024);
    std::vector<float> overlap(2048, 0.0f), out(1024);
    const uint8_t shapes[2] = {1, 0};
    for (auto _ : state) {
        forms.frame(seq, shapes, coefs.data(), overlap.data(), out.data(), nullptr);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(bm_synthesize_frame_at)->ArgsProduct({{0, 2}, {0, 1, 2, 3}});

} // namespace

BENCHMARK_MAIN();
