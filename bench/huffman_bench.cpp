// Codeword decoding speed per codebook: the first-level lookup decoder against the linear scan,
// over a long stream of codewords drawn at random from the codebook (uniform over its entries,
// which weights long codes far more than real spectra do).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "syntax/huffman.h"

namespace {

constexpr int CODEWORDS = 1 << 16;

std::vector<uint8_t> codeword_stream(int number) {
    const huff_codebook &cb = codebook(number);
    std::mt19937 rng{uint32_t(number)};
    std::vector<uint8_t> bytes;
    uint64_t bits = 0;
    for (int i = 0; i < CODEWORDS; ++i) {
        const huff_entry &e = cb.entries[rng() % uint32_t(cb.entry_count)];
        for (int b = e.length - 1; b >= 0; --b) {
            if (bits % 8 == 0) bytes.push_back(0);
            if ((e.code >> b) & 1) bytes.back() |= uint8_t(0x80 >> (bits % 8));
            ++bits;
        }
    }
    return bytes;
}

template <int (*DECODE)(bit_reader &, int)> void bm_decode(benchmark::State &state) {
    const int number = int(state.range(0));
    const std::vector<uint8_t> bytes = codeword_stream(number);
    for (auto _ : state) {
        bit_reader br;
        bit_reader_init(br, bytes.data(), bytes.size());
        int sum = 0;
        for (int i = 0; i < CODEWORDS; ++i) sum += DECODE(br, number);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * CODEWORDS);
}

BENCHMARK(bm_decode<decode_codeword>)->DenseRange(1, 12);
BENCHMARK(bm_decode<decode_codeword_linear>)->DenseRange(1, 12);

} // namespace
