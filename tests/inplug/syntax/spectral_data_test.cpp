#include "syntax/spectral_data.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "bit_writer.h"
#include "random_layout.h"
#include "syntax/band_steps.h"
#include "syntax/huffman.h"
#include "vector_levels.h"

namespace {

class SpectralData : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { init_spectral_tables(); }

    void SetUp() override { build_window_info(layouts, 4); } // 44100 Hz

    window_info grouped_short(std::vector<uint8_t> groups) {
        window_info info = layouts.short_info;
        compute_group_layout(info, groups.data());
        return info;
    }

    int compare_with_reference(std::mt19937 &rng, int iterations, size_t (*bytes)(std::mt19937 &),
                               bool in_range = false);

    int decode(bit_reader &br, const window_info &info, const section_list &sections,
               const int16_t *scale_factors, const pulse_info &pulses, float *coefs) {
        return decode_spectral_data(br, info, sections, scale_factors, pulses,
                                    layouts.long_info.band_tops[0],
                                    layouts.long_info.bands_per_window[0], coefs);
    }

    band_layouts layouts{};
    pulse_info no_pulses{};
};

section_list make_sections(std::initializer_list<std::pair<int, int>> pairs) {
    section_list s{};
    for (auto [cb, end] : pairs) {
        s.codebook[s.count] = uint8_t(cb);
        s.end_band[s.count] = uint8_t(end);
        ++s.count;
    }
    return s;
}

TEST_F(SpectralData, EscapeSequences) {
    struct escape_case {
        int32_t value;
        const char *bits;
        bool ok;
        int32_t expect;
        uint64_t consumed;
    };
    const escape_case cases[] = {
        {-16,
         "10"
         "10101",
         true, -53, 7}, // 2^5 + 21, negated
        {16,
         "0"
         "0000",
         true, 16, 5}, // no ones: 4-bit word, 16 to 31
        {16,
         "0"
         "1111",
         true, 31, 5},
        {16,
         "111111110"
         "111111111111",
         true, 8191, 21}, // the largest: 8 ones, 12-bit word
        {16,
         "111111111"
         "0000000000000",
         false, 0, 0},             // 9 ones: invalid
        {15, "1111", true, 15, 0}, // not an escape: nothing read
        {-3, "1111", true, -3, 0},
    };
    for (const escape_case &c : cases) {
        SCOPED_TRACE(c.bits);
        bit_writer w;
        w.put_bits(c.bits);
        w.put(0, 16);
        bit_reader br = w.reader();
        int32_t v = c.value;
        ASSERT_EQ(read_escape(br, v), c.ok);
        if (!c.ok) continue;
        EXPECT_EQ(v, c.expect);
        EXPECT_EQ(br.pos, c.consumed);
    }
}

TEST_F(SpectralData, UnpackIndex) {
    struct unpack_case {
        int codebook_number, index;
        std::vector<int32_t> values;
    };
    const unpack_case cases[] = {
        {1, 40, {0, 0, 0, 0}}, {1, 0, {-1, -1, -1, -1}}, {2, 80, {1, 1, 1, 1}},
        {3, 19, {0, 2, 0, 1}}, {4, 80, {2, 2, 2, 2}},    {5, 0, {-4, -4}},
        {6, 44, {0, 4}},       {7, 63, {7, 7}},          {9, 14, {1, 1}},
        {11, 275, {16, 3}},    {11, 288, {16, 16}},      {12, 0, {-60}},
    };
    for (const unpack_case &c : cases) {
        SCOPED_TRACE(c.codebook_number);
        int32_t v[4] = {};
        ASSERT_EQ(unpack_index(v, c.index, c.codebook_number), int(c.values.size()));
        EXPECT_EQ(std::vector<int32_t>(v, v + c.values.size()), c.values);
    }
    // Every index of every spectrum codebook unpacks to values in range that pack back to it.
    for (int n = 1; n <= 11; ++n) {
        const huff_codebook &cb = codebook(n);
        for (int index = 0; index < cb.entry_count; ++index) {
            int32_t v[4] = {};
            const int d = unpack_index(v, index, n);
            int packed = 0;
            for (int j = 0; j < d; ++j) {
                ASSERT_LE(std::abs(v[j]), cb.largest_value);
                ASSERT_TRUE(cb.is_signed || v[j] >= 0);
                packed = packed * cb.modulus + v[j] + cb.offset;
            }
            ASSERT_EQ(packed, index) << n;
        }
    }
}

TEST_F(SpectralData, SignBitsOnlyForNonzeroValues) {
    bit_writer w;
    w.put_bits("10"
               "111");
    bit_reader br = w.reader();
    int32_t v[4] = {0, 2, 0, 1};
    read_sign_bits(br, v, 4);
    EXPECT_EQ(br.pos, 2u);
    EXPECT_EQ(v[0], 0);
    EXPECT_EQ(v[1], -2);
    EXPECT_EQ(v[2], 0);
    EXPECT_EQ(v[3], 1);
}

TEST_F(SpectralData, DequantizeAndGains) {
    EXPECT_EQ(dequantize(0), 0.0f);
    EXPECT_FALSE(std::signbit(dequantize(0)));
    EXPECT_EQ(dequantize(1), 1.0f);
    EXPECT_EQ(dequantize(8), 16.0f);
    EXPECT_EQ(dequantize(-8), -16.0f);
    EXPECT_EQ(dequantize(127), 638.3687744140625f);
    EXPECT_EQ(dequantize(128), 645.07958984375f); // computed, past the table
    EXPECT_EQ(dequantize(-128), -645.07958984375f);
    EXPECT_EQ(dequantize(8191), float(std::pow(8191.0, 1.333333333333333)));

    EXPECT_EQ(scale_factor_gain(0), 0.0f);
    EXPECT_EQ(scale_factor_gain(100), 1.0f);
    EXPECT_EQ(scale_factor_gain(104), 2.0f);
    EXPECT_EQ(scale_factor_gain(227), 3611622656.0f);
    EXPECT_EQ(scale_factor_gain(228), 4294967296.0f); // computed, past the table
    EXPECT_EQ(scale_factor_gain(99), float(std::pow(2.0, -0.25)));
    EXPECT_EQ(scale_factor_gain(1), float(std::pow(2.0, -99 / 4.0)));
}

// Bands with scale factors 0, 100 and 228 over quantised values 1: silenced, unchanged, 2^32.
// The zero section ending at the last band leaves every other coefficient 0.
TEST_F(SpectralData, BandGains) {
    bit_writer w;
    for (int i = 0; i < 3; ++i) w.put_code(1, 80); // (1, 1, 1, 1)
    bit_reader br = w.reader();
    const section_list sections = make_sections({{1, 3}, {0, 49}});
    int16_t sf[128] = {0, 100, 228};
    float coefs[1024];
    ASSERT_EQ(decode(br, layouts.long_info, sections, sf, no_pulses, coefs), 1);
    EXPECT_EQ(br.pos, w.bits);
    for (int i = 0; i < 1024; ++i) {
        const float expect = i < 4 ? 0.0f : i < 8 ? 1.0f : i < 12 ? 4294967296.0f : 0.0f;
        ASSERT_EQ(coefs[i], expect) << i;
    }
}

// A codebook 11 pair (16, 3) carries both sign bits before the escape of the first value.
TEST_F(SpectralData, EscapePairReadsSignsFirst) {
    bit_writer w;
    w.put_code(11, 275); // (16, 3)
    w.put_bits("01");    // +16, -3
    w.put_bits("0"
               "0101"); // escape: 16 + 5
    w.put_code(11, 0);  // (0, 0): no sign bits
    bit_reader br = w.reader();
    const section_list sections = make_sections({{11, 1}, {0, 49}});
    int16_t sf[128] = {100};
    float coefs[1024];
    ASSERT_EQ(decode(br, layouts.long_info, sections, sf, no_pulses, coefs), 1);
    EXPECT_EQ(br.pos, w.bits);
    EXPECT_EQ(coefs[0], dequantize(21));
    EXPECT_EQ(coefs[1], -dequantize(3));
    EXPECT_EQ(coefs[2], 0.0f);
    EXPECT_EQ(coefs[3], 0.0f);
}

// Sections decode band runs as whole codewords: every band width of every layout is a multiple
// of the quadruple size.
TEST_F(SpectralData, BandWidthsAreMultiplesOfFour) {
    for (int index = 0; index < 12; ++index) {
        build_window_info(layouts, index);
        for (const window_info *info : {&layouts.long_info, &layouts.short_info}) {
            int lo = 0;
            for (int b = 0; b < info->bands_per_window[0]; ++b) {
                EXPECT_EQ((info->band_tops[0][b] - lo) % 4, 0) << index << " " << b;
                lo = info->band_tops[0][b];
            }
        }
    }
}

TEST_F(SpectralData, ShortGroupsOfThreeAndFive) {
    const window_info info = grouped_short({3, 8});
    std::vector<int32_t> src(1024), dst(1024, -1);
    for (int i = 0; i < 1024; ++i) src[size_t(i)] = i;
    deinterleave_short(src.data(), dst.data(), info);
    for (int j = 0; j < 4; ++j) {
        EXPECT_EQ(dst[size_t(j)], j);
        EXPECT_EQ(dst[size_t(128 + j)], 4 + j);
        EXPECT_EQ(dst[size_t(256 + j)], 8 + j);
        EXPECT_EQ(dst[size_t(384 + j)], 384 + j); // group 1 starts after group 0's 384 values
    }
    EXPECT_EQ(dst[4], 12); // band 1 of window 0 follows band 0 of all three windows
    std::vector<int32_t> sorted = dst;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, src); // a permutation
}

TEST_F(SpectralData, Pulses) {
    struct pulse_case {
        int start, number;
        int offsets[4];
        int amps[4];
        int32_t before;
        bool ok;
        int at;
        int32_t after;
    };
    const pulse_case cases[] = {
        {0, 0, {3}, {2}, -1, true, 3, -3},
        {0, 0, {3}, {2}, 0, true, 3, -2},
        {0, 0, {3}, {2}, 5, true, 3, 7},
        {1, 0, {3}, {2}, 0, true, 7, -2},                   // band 1 starts at 4 at 44100 Hz
        {0, 3, {1, 1, 0, 1}, {1, 1, 1, 1}, 0, true, 2, -2}, // two pulses on one position
        {48, 3, {31, 31, 31, 2}, {1, 1, 1, 1}, 0, true, 1023, -1},
        {48, 3, {31, 31, 31, 3}, {1, 1, 1, 1}, 0, false, 0, 0}, // reaches 1024
        {49, 0, {0}, {1}, 0, false, 0, 0},                      // past the 49 long bands
        {63, 0, {0}, {1}, 0, false, 0, 0},
    };
    for (const pulse_case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.start << " " << c.offsets[0]);
        pulse_info p{};
        p.pulse_data_present = 1;
        p.pulse_start_sfb = c.start;
        p.number_pulse = c.number;
        for (int i = 0; i < 4; ++i) {
            p.pulse_offset[i] = c.offsets[i];
            p.pulse_amp[i] = c.amps[i];
        }
        std::vector<int32_t> q(1024, 0);
        q[size_t(c.at)] = c.before;
        ASSERT_EQ(apply_pulses(q.data(), p, layouts.long_info.band_tops[0], 49), c.ok);
        if (c.ok) {
            EXPECT_EQ(q[size_t(c.at)], c.after);
        }
    }
}

TEST_F(SpectralData, InvalidDataFails) {
    int16_t sf[128] = {};
    float coefs[1024];
    bit_writer escape9;
    escape9.put_code(11, 16); // (0, 16)
    escape9.put_bits("0"
                     "111111111");
    escape9.put(0, 32);
    pulse_info bad_pulse{};
    bad_pulse.pulse_data_present = 1;
    bad_pulse.pulse_start_sfb = 49;

    struct invalid_case {
        const char *what;
        section_list sections;
        const pulse_info *pulses;
        const bit_writer *bits;
    };
    const bit_writer zeros = [] {
        bit_writer w;
        w.put(0, 32);
        return w;
    }();
    const invalid_case cases[] = {
        {"end band past the layout", make_sections({{0, 50}}), &no_pulses, &zeros},
        {"reserved codebook", make_sections({{12, 49}}), &no_pulses, &zeros},
        {"nine escape ones", make_sections({{11, 49}}), &no_pulses, &escape9},
        {"pulse band", make_sections({{0, 49}}), &bad_pulse, &zeros},
    };
    for (const invalid_case &c : cases) {
        SCOPED_TRACE(c.what);
        bit_reader br = c.bits->reader();
        EXPECT_EQ(decode(br, layouts.long_info, c.sections, sf, *c.pulses, coefs), 0);
    }
    // Two groups of a short frame at 44100 Hz hold 28 bands.
    const window_info info = grouped_short({3, 8});
    bit_reader br = zeros.reader();
    EXPECT_EQ(decode(br, info, make_sections({{0, 28}}), sf, no_pulses, coefs), 1);
    EXPECT_EQ(decode(br, info, make_sections({{0, 29}}), sf, no_pulses, coefs), 0);
}

// Zero values stay zero whatever the band's scale_factors entry: a gain that overflows single
// precision must not turn them into NaN. Band 0 is coded (all zeros), the rest are noise and
// intensity bands; with pulse data (of amplitude 0) the frame takes the route through quantised
// values.
TEST_F(SpectralData, HugeGainKeepsZeroBandsZero) {
    int16_t sf[128];
    for (int16_t &v : sf) v = 30000;
    pulse_info zero_pulse{};
    zero_pulse.pulse_data_present = 1;
    for (const pulse_info *pulses : {&no_pulses, &zero_pulse}) {
        bit_writer w;
        w.put_code(1, 40); // (0, 0, 0, 0)
        w.put(0, 32);
        bit_reader br = w.reader();
        float coefs[1024];
        const section_list sections = make_sections({{1, 1}, {13, 20}, {15, 49}});
        ASSERT_EQ(decode(br, layouts.long_info, sections, sf, *pulses, coefs), 1);
        for (int i = 0; i < 1024; ++i) {
            ASSERT_EQ(coefs[i], 0.0f) << i;
            ASSERT_FALSE(std::signbit(coefs[i])) << i;
        }
    }
}

// The fast decoder against the step-by-step reference over random layouts, sections, scale
// factors, pulses and bits (random bits are a valid codeword stream of every codebook); the
// stream is `bytes(rng)` long; with `in_range` every scale factor lies within 0 to 255. Answers
// how many frames decoded.
int SpectralData::compare_with_reference(std::mt19937 &rng, int iterations,
                                         size_t (*bytes)(std::mt19937 &), bool in_range) {
    int decoded = 0;
    for (int iter = 0; iter < iterations; ++iter) {
        std::vector<uint8_t> data(bytes(rng));
        uint8_t groups[9];
        const window_info info = random_window_info(rng, layouts, groups);
        const int total = info.num_groups * info.bands_per_window[0];
        section_list sections{};
        int end = 0;
        // Mostly section data as the reader makes it; sometimes ends out of order.
        const bool disordered = rng() % 10 == 0;
        while (end < total && sections.count < 130) {
            static const int books[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 11, 11, 13, 14, 15};
            end = disordered ? int(rng() % uint32_t(total + 1)) : end + int(rng() % 6);
            if (end > total) end = total;
            sections.codebook[sections.count] = uint8_t(books[rng() % std::size(books)]);
            sections.end_band[sections.count] = uint8_t(end);
            ++sections.count;
            if (disordered && sections.count == 12) break;
        }
        int16_t sf[128];
        for (int16_t &v : sf) {
            const uint32_t r = rng() % 16;
            const int wide = in_range ? int(rng() % 256) : int(rng() % 2000) - 1000;
            v = int16_t(r == 0 ? 0 : r == 1 ? wide : int(rng() % 256));
        }
        pulse_info pulses{};
        if (info.is_long && rng() % 2) {
            pulses.pulse_data_present = 1;
            pulses.number_pulse = int(rng() % 4);
            pulses.pulse_start_sfb = int(rng() % 52);
            for (int i = 0; i < 4; ++i) {
                pulses.pulse_offset[i] = int(rng() % 32);
                pulses.pulse_amp[i] = int(rng() % 16);
            }
        }
        for (uint8_t &b : data) b = uint8_t(rng());
        // Ones-heavy bits give long escapes and long codewords.
        if (rng() % 4 == 0)
            for (uint8_t &b : data) b |= uint8_t(rng());

        bit_reader fast_br, ref_br;
        bit_reader_init(fast_br, data.data(), data.size());
        bit_reader_init(ref_br, data.data(), data.size());
        // Stale values in the output (a previous frame's) must all be overwritten.
        float fast[1024], ref[1024];
        for (float &v : fast) v = float(iter % 5) - 2.5f;
        const int a = decode(fast_br, info, sections, sf, pulses, fast);
        const int b = decode_spectral_data_reference(ref_br, info, sections, sf, pulses,
                                                     layouts.long_info.band_tops[0],
                                                     layouts.long_info.bands_per_window[0], ref);
        EXPECT_EQ(a, b) << iter;
        if (a != b) return decoded;
        if (!a) continue;
        ++decoded;
        EXPECT_EQ(fast_br.pos, ref_br.pos) << iter;
        EXPECT_EQ(std::memcmp(fast, ref, sizeof fast), 0) << iter;
        if (fast_br.pos != ref_br.pos || std::memcmp(fast, ref, sizeof fast) != 0) return decoded;
    }
    return decoded;
}

TEST_F(SpectralData, FastMatchesReference) {
    std::mt19937 rng(2024);
    EXPECT_GT(compare_with_reference(rng, 3000, [](std::mt19937 &) { return size_t(3000); }), 1000);
}

// Streams that end within the spectral data: the bits past the end read as zeros on both routes,
// and both stop at the same place.
TEST_F(SpectralData, FastMatchesReferenceAtTheEndOfTheStream) {
    std::mt19937 rng(2025);
    EXPECT_GT(compare_with_reference(rng, 3000, [](std::mt19937 &r) { return size_t(r() % 240); }),
              1000);
}

// Frames whose scale factors all lie within 0 to 255, as a stream's coded bands always do: the
// long windows take the run over the row's own band tops with the frame's gains.
TEST_F(SpectralData, FastMatchesReferenceWithGainsInRange) {
    std::mt19937 rng(2026);
    EXPECT_GT(compare_with_reference(
                  rng, 3000, [](std::mt19937 &) { return size_t(3000); }, true),
              1000);
    EXPECT_GT(compare_with_reference(
                  rng, 3000, [](std::mt19937 &r) { return size_t(r() % 240); }, true),
              1000);
}

// The band steps of every level against the plain form: all band counts a long window has, scale
// factors over the whole 16-bit range (the gain is that of the low 8 bits), the closing step.
class BandStepsLevel : public VectorLevelTest {};

TEST_P(BandStepsLevel, BandStepFormsAgree) {
    const vector_level level = GetParam();
    std::mt19937 rng(2027);
    alignas(16) float coefs[1024];
    uint32_t end_offset[64];
    for (int b = 0; b < 64; ++b) end_offset[b] = uint32_t(16 * (b + 1));
    for (int trial = 0; trial < 200; ++trial) {
        const int bands = trial % 65;
        int16_t sf[64];
        for (int16_t &v : sf) v = int16_t(trial % 3 == 0 ? int(rng() % 256) : int(rng() % 65536));
        band_step plain[65];
        fill_band_steps_at(vector_level::plain, plain, end_offset, sf, bands, coefs);
        const uint32_t base = uint32_t(reinterpret_cast<uintptr_t>(coefs));
        for (int b = 0; b < bands; ++b) {
            ASSERT_EQ(plain[b].end, base + end_offset[b]) << b;
            ASSERT_EQ(plain[b].gain, scale_factor_gain(uint8_t(sf[b]))) << b;
        }
        ASSERT_EQ(plain[bands].end, 0u);
        ASSERT_EQ(plain[bands].gain, 0.0f);
        band_step fast[65];
        std::memset(fast, 0xA5, sizeof fast);
        fill_band_steps_at(level, fast, end_offset, sf, bands, coefs);
        ASSERT_EQ(std::memcmp(fast, plain, size_t(bands + 1) * sizeof(band_step)), 0)
            << "trial " << trial;
    }
}

INSTANTIATE_VECTOR_LEVELS(BandStepsLevel);

} // namespace
