// Micro-benchmark of the inverse transforms of the synthesis filterbank (and the forward MDCT of
// long-term prediction) for both block sizes.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "filterbank/fft.h"
#include "filterbank/imdct.h"
#include "filterbank/imdct_wide.h"
#include "filterbank/synthesis.h"

namespace {

// The transforms' work areas, as a decoder owns them.
transform_scratch scratch;

std::vector<float> random_block(int n) {
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> d(-1000.0f, 1000.0f);
    std::vector<float> v(n);
    for (float &f : v) f = d(rng);
    return v;
}

void bm_imdct(benchmark::State &state) {
    const int n = static_cast<int>(state.range(0));
    const std::vector<float> coefs = random_block(n);
    std::vector<float> buf(n);
    for (auto _ : state) {
        std::copy(coefs.begin(), coefs.begin() + n / 2, buf.begin());
        imdct(scratch, buf.data(), n);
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
    const std::vector<float> coefs = random_block(n);
    std::vector<float> out(n);
    for (auto _ : state) {
        forms.into(scratch, coefs.data(), out.data(), n);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(bm_imdct_at)->ArgsProduct({{2048, 256}, {0, 1, 2, 3}});

void bm_mdct(benchmark::State &state) {
    const int n = static_cast<int>(state.range(0));
    const std::vector<float> block = random_block(n);
    std::vector<float> buf(n);
    for (auto _ : state) {
        std::copy(block.begin(), block.end(), buf.begin());
        mdct(scratch, buf.data(), n);
        benchmark::DoNotOptimize(buf.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(bm_mdct)->Arg(2048)->Arg(256);

// One channel's frame synthesis: only long (0) or eight short (2).
void bm_synthesize_frame(benchmark::State &state) {
    const int seq = static_cast<int>(state.range(0));
    const std::vector<float> coefs = random_block(1024);
    std::vector<float> overlap(2048, 0.0f), out(1024);
    const uint8_t shapes[2] = {1, 0};
    for (auto _ : state) {
        synthesize_frame(scratch, seq, shapes, coefs.data(), overlap.data(), out.data());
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
    const std::vector<float> coefs = random_block(1024);
    std::vector<float> overlap(2048, 0.0f), out(1024);
    const uint8_t shapes[2] = {1, 0};
    for (auto _ : state) {
        forms.frame(scratch, seq, shapes, coefs.data(), overlap.data(), out.data(), nullptr);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(bm_synthesize_frame_at)->ArgsProduct({{0, 2}, {0, 1, 2, 3}});

// A long frame at the chosen level after 64 KiB of other data went through the cache, as in the
// decoder, where the other stages run between two transforms and push the filterbank's tables out
// of the first-level cache. Argument 0 times the eviction alone, 1 the eviction and the frame.
void bm_synthesize_frame_cold(benchmark::State &state) {
    const bool frame = state.range(0) != 0;
    std::vector<float> other(16384, 1.0f);
    const std::vector<float> coefs = random_block(1024);
    std::vector<float> overlap(2048, 0.0f), out(1024);
    const uint8_t shapes[2] = {0, 0};
    for (auto _ : state) {
        for (size_t i = 0; i < other.size(); i += 16) other[i] += 1.0f;
        if (frame) synthesize_frame(scratch, 0, shapes, coefs.data(), overlap.data(), out.data());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(bm_synthesize_frame_cold)->Arg(0)->Arg(1);

#if AACPLUG_WIDE_VECTORS
// The three steps of the AVX2 long window on their own (0 pre-twiddle, 1 FFT, 2 post-twiddle with
// the window step), each after a copy of a random work area (3: the copy alone); the rotation
// tables hold stand-in factors, which the timing does not depend on.
void bm_long_window_steps_avx2(benchmark::State &state) {
    if (!vector_level_runs(vector_level::avx2)) {
        state.SkipWithError("level not available");
        return;
    }
    const int step = static_cast<int>(state.range(0));
    struct tables {
        rotation_column columns[32];
        rotation_split split;
        alignas(64) float work[1024];
        alignas(64) float out[1024];
        alignas(64) float overlap[1024];
    };
    static tables t;
    const std::vector<float> coefs = random_block(1024), left = random_block(1024);
    const std::vector<float> work = random_block(1024);
    for (auto &c : t.columns)
        for (int b = 0; b < 16; ++b) c.neg_c[b] = c.neg_s[b] = -0.5;
    for (int i = 0; i < 512; ++i) t.split.gc[i] = t.split.gs[i] = 0.25 / 1024;
    const window_step ws{left.data(), left.data(), t.overlap, 1024, t.out, t.overlap, nullptr};
    for (auto _ : state) {
        std::copy(work.begin(), work.end(), t.work);
        if (step == 0) imdct_pre_twiddle_columns_exchanged_avx2(coefs.data(), t.work, t.columns);
        if (step == 1) fft_forms_at(vector_level::avx2).inverse_512_split(t.work);
        if (step == 2) imdct_post_twiddle_window_split_avx2(t.work, &t.split, ws);
        benchmark::DoNotOptimize(t.work);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(bm_long_window_steps_avx2)->Arg(0)->Arg(1)->Arg(2)->Arg(3);
#endif

} // namespace

BENCHMARK_MAIN();
