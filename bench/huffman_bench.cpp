// Codeword decoding speed per codebook: the first-level lookup decoder against the linear scan.
// Two streams per codebook: random bits, where each codeword comes with the probability its
// length was designed for (2^-length, like real spectra), and codewords drawn uniformly from the
// codebook's entries, which weights the long codes far more.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "syntax/huffman.h"

namespace {

constexpr int CODEWORDS = 1 << 16;

std::vector<uint8_t> random_bits(int number) {
    std::mt19937 rng{uint32_t(number)};
    std::vector<uint8_t> bytes(CODEWORDS * 20 / 8);
    for (uint8_t &b : bytes) b = uint8_t(rng());
    return bytes;
}

std::vector<uint8_t> uniform_codewords(int number) {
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

template <int (*DECODE)(bit_reader &, int), std::vector<uint8_t> (*STREAM)(int)>
void bm_decode(benchmark::State &state) {
    const int number = int(state.range(0));
    const std::vector<uint8_t> bytes = STREAM(number);
    for (auto _ : state) {
        bit_reader br;
        bit_reader_init(br, bytes.data(), bytes.size());
        int sum = 0;
        for (int i = 0; i < CODEWORDS; ++i) sum += DECODE(br, number);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * CODEWORDS);
}

BENCHMARK(bm_decode<decode_codeword, random_bits>)->DenseRange(1, 12);
BENCHMARK(bm_decode<decode_codeword_linear, random_bits>)->DenseRange(1, 12);
BENCHMARK(bm_decode<decode_codeword, uniform_codewords>)->DenseRange(1, 12);
BENCHMARK(bm_decode<decode_codeword_linear, uniform_codewords>)->DenseRange(1, 12);

} // namespace

// decode_spectral_data of one long frame at 44100 Hz: 49 bands of a single codebook over random
// bits, scale factor 100.
#include "syntax/spectral_data.h"

namespace {

void bm_spectral_frame(benchmark::State &state) {
    const int number = int(state.range(0) % 100);
    const bool with_pulse = state.range(0) >= 100;
    init_spectral_tables();
    static band_layouts layouts;
    build_window_info(layouts, 4);
    const window_info &info = layouts.long_info;
    section_list sections{};
    sections.count = 1;
    sections.codebook[0] = uint8_t(number);
    sections.end_band[0] = uint8_t(info.bands_per_window[0]);
    int16_t sf[128];
    for (int16_t &v : sf) v = 100;
    pulse_info pulses{};
    pulses.pulse_data_present = with_pulse; // takes the route through quantised values
    const std::vector<uint8_t> bytes = random_bits(number);
    size_t offset = 0;
    float coefs[1024];
    for (auto _ : state) {
        bit_reader br;
        bit_reader_init(br, bytes.data() + offset, bytes.size() - offset);
        benchmark::DoNotOptimize(
            decode_spectral_data(br, info, sections, sf, pulses, info.band_tops[0], 49, coefs));
        benchmark::DoNotOptimize(coefs);
        offset = (offset + 1031) % (bytes.size() / 2);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 1024);
}

BENCHMARK(bm_spectral_frame)->DenseRange(0, 11)->DenseRange(100, 111);

// The same for an eight-short frame in two groups (three and five windows) of 14 bands each, one
// section of the codebook per group.
void bm_spectral_short_frame(benchmark::State &state) {
    const int number = int(state.range(0));
    init_spectral_tables();
    static band_layouts layouts;
    build_window_info(layouts, 4);
    window_info info = layouts.short_info;
    uint8_t groups[9] = {3, 8};
    compute_group_layout(info, groups);
    const int bands = info.bands_per_window[0];
    section_list sections{};
    sections.count = 2;
    sections.codebook[0] = sections.codebook[1] = uint8_t(number);
    sections.end_band[0] = uint8_t(bands);
    sections.end_band[1] = uint8_t(2 * bands);
    int16_t sf[128];
    for (int16_t &v : sf) v = 100;
    const pulse_info pulses{};
    const std::vector<uint8_t> bytes = random_bits(number);
    size_t offset = 0;
    float coefs[1024];
    for (auto _ : state) {
        bit_reader br;
        bit_reader_init(br, bytes.data() + offset, bytes.size() - offset);
        benchmark::DoNotOptimize(decode_spectral_data(br, info, sections, sf, pulses,
                                                      layouts.long_info.band_tops[0], 49, coefs));
        benchmark::DoNotOptimize(coefs);
        offset = (offset + 1031) % (bytes.size() / 2);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 1024);
}

BENCHMARK(bm_spectral_short_frame)->DenseRange(1, 11);

} // namespace

// read_scale_factors of one long frame at 44100 Hz: 49 spectral bands whose differences are
// mostly 0 and +-1, as in real streams (a few of +-2 to +-4).
#include "syntax/side_info.h"

namespace {

constexpr int SF_FRAMES = 64;

// SF_FRAMES frames of 49 differences each; starts[f] is where frame f begins.
std::vector<uint8_t> scale_factor_stream(uint64_t *starts) {
    const huff_lookup &lk = huff_lookups[SCALE_FACTOR_CODEBOOK];
    std::mt19937 rng{12};
    std::vector<uint8_t> bytes;
    uint64_t bits = 0;
    static const int deltas[16] = {0, 0, 0, 0, 0, 0, 1, -1, 1, -1, 1, -1, 2, -2, 3, -4};
    for (int i = 0; i < 49 * SF_FRAMES; ++i) {
        if (i % 49 == 0) starts[i / 49] = bits;
        const int index = 60 + deltas[rng() % 16];
        const huff_entry *e = lk.sorted;
        while (e->index != index) ++e;
        for (int b = e->length - 1; b >= 0; --b) {
            if (bits % 8 == 0) bytes.push_back(0);
            if ((e->code >> b) & 1) bytes.back() |= uint8_t(0x80 >> (bits % 8));
            ++bits;
        }
    }
    bytes.resize(bytes.size() + 64);
    return bytes;
}

void bm_scale_factors(benchmark::State &state) {
    static band_layouts layouts;
    build_window_info(layouts, 4);
    const window_info &info = layouts.long_info;
    section_list sections{};
    sections.count = 1;
    sections.codebook[0] = 11;
    sections.end_band[0] = uint8_t(info.bands_per_window[0]);
    uint64_t starts[SF_FRAMES];
    const std::vector<uint8_t> bytes = scale_factor_stream(starts);
    int16_t sf[128];
    int frame = 0;
    for (auto _ : state) {
        bit_reader br;
        bit_reader_init(br, bytes.data(), bytes.size());
        // Frame after frame, so that the branches meet new data.
        br.pos = starts[frame];
        benchmark::DoNotOptimize(read_scale_factors(br, info, sections, 128, sf));
        benchmark::DoNotOptimize(sf);
        frame = (frame + 1) % SF_FRAMES;
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 49);
}

BENCHMARK(bm_scale_factors);

} // namespace
