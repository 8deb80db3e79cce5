// Scale-factor reading speed per channel frame: a long window of 49 bands in one spectral run
// and eight short windows in three groups, the differences drawn as in music (mostly 0 and +-1,
// a few larger), the table-driven reader against the band-by-band reference.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "syntax/codebook_ids.h"
#include "syntax/huffman.h"
#include "syntax/huffman_tables.h"
#include "syntax/side_info.h"

namespace {

constexpr int FRAMES = 256;

// All frames lie back to back in `bytes`; `starts[i]` is the bit position, not the byte, where
// frame i begins.
struct frames {
    band_layouts layouts;
    window_info info;
    section_list sections{};
    std::vector<uint8_t> bytes;
    std::vector<uint64_t> starts;
};

// Appends a codeword highest bit first. `bits` must be the running total for `bytes`: a new byte
// is added whenever it reaches a multiple of 8. With `bits` at 6, code 101 sets 0x02 in the last
// byte, leaves its lowest bit clear and puts 0x80 in a new one.
void put_code(std::vector<uint8_t> &bytes, uint64_t &bits, uint32_t code, int length) {
    for (int b = length - 1; b >= 0; --b, ++bits) {
        if (bits % 8 == 0) bytes.push_back(0);
        if ((code >> b) & 1) bytes.back() |= uint8_t(0x80 >> (bits % 8));
    }
}

frames make_frames(bool is_long) {
    frames f;
    build_window_info(f.layouts, 4);
    f.info = is_long ? f.layouts.long_info : f.layouts.short_info;
    if (!is_long) {
        // Each entry is the window at which a group ends, so the groups hold 3, 2 and 3 windows.
        // The layout must be computed before `total` is taken from `num_groups`.
        const uint8_t groups[8] = {3, 5, 8};
        compute_group_layout(f.info, groups);
    }
    const int total = f.info.num_groups * f.info.bands_per_window[0];
    f.sections.count = 1;
    f.sections.codebook[0] = 11;
    f.sections.end_band[0] = uint8_t(total);
    const huff_codebook &cb = codebook(SCALE_FACTOR_CODEBOOK);
    std::mt19937 rng{19};
    uint64_t bits = 0;
    for (int i = 0; i < FRAMES; ++i) {
        f.starts.push_back(bits);
        // Must equal the starting value 100 that `bm_scale_factors` passes to READ, or the range
        // kept below would not hold for the decoded values.
        int s = 100;
        for (int b = 0; b < total; ++b) {
            const int r = int(rng() % 100);
            int d = r < 50   ? 0
                    : r < 85 ? (r & 1 ? 1 : -1)
                    : r < 95 ? (r & 1 ? 2 : -2)
                             : int(rng() % 13) - 6;
            // Turning the sign keeps s within 40 to 200, as d is at most 6 either way: at s = 41,
            // d = -3 would give 38, so s becomes 44.
            if (s + d < 40 || s + d > 200) d = -d;
            s += d;
            const huff_entry *e = nullptr;
            // Entry index 60 means no change, so d = -2 looks for index 58. The full scan costs no
            // measured time, since the stream is built before the timing loop.
            for (int k = 0; k < cb.entry_count; ++k)
                if (cb.entries[k].index == d + 60) e = &cb.entries[k];
            put_code(f.bytes, bits, e->code, e->length);
        }
    }
    f.bytes.resize(f.bytes.size() + 16);
    return f;
}

template <int (*READ)(bit_reader &, const window_info &, const section_list &, int, int16_t *)>
void bm_scale_factors(benchmark::State &state) {
    const frames f = make_frames(state.range(0) != 0);
    int16_t sf[128];
    for (auto _ : state) {
        bit_reader br;
        bit_reader_init(br, f.bytes.data(), f.bytes.size());
        int ok = 0;
        for (int i = 0; i < FRAMES; ++i) {
            // Jumping to the recorded start makes each frame independent of where the previous
            // read stopped.
            br.pos = f.starts[size_t(i)];
            ok += READ(br, f.info, f.sections, 100, sf);
            benchmark::DoNotOptimize(sf);
        }
        benchmark::DoNotOptimize(ok);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * FRAMES);
}

BENCHMARK(bm_scale_factors<read_scale_factors>)->Arg(1)->Arg(0);
BENCHMARK(bm_scale_factors<read_scale_factors_reference>)->Arg(1)->Arg(0);

} // namespace
