// ics_info, window grouping, section data and scale factors from hand-built bitstreams.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "audio_config.h"
#include "bit_writer.h"
#include "huffman_code_lists.h"
#include "random_layout.h"
#include "syntax/channel_element.h"
#include "syntax/side_info.h"
#include "vector_levels.h"

namespace {

band_layouts layouts_44k() {
    band_layouts l;
    build_window_info(l, 4);
    return l;
}

// Writes the scale-factor codeword of a difference.
void put_sf_delta(bit_writer &w, int delta) {
    w.put_code(12, delta + 60);
}

} // namespace

TEST(WindowGrouping, BitsGiveGroupEnds) {
    const struct {
        const char *bits;
        std::vector<int> ends;
    } cases[] = {
        {"1111111", {8}},
        {"0000000", {1, 2, 3, 4, 5, 6, 7, 8}},
        {"1101111", {3, 8}},
        {"1011011", {2, 5, 8}},
    };
    band_layouts l = layouts_44k();
    for (const auto &c : cases) {
        bit_writer w;
        w.put_string(c.bits);
        bit_reader br = w.reader();
        uint8_t groups[32] = {};
        read_window_grouping(br, l.short_info, groups);
        for (size_t i = 0; i < c.ends.size(); ++i) EXPECT_EQ(groups[i], c.ends[i]) << c.bits;
        EXPECT_EQ(count_window_groups(l.short_info, groups), int(c.ends.size()));
    }
}

// Every scale_factor_grouping at every sampling rate: the same group lengths and frame band tops
// as the sums band after band, from a working copy regrouped frame after frame.
TEST(WindowGrouping, GroupLayoutEqualsReference) {
    for (int rate = 0; rate < 12; ++rate) {
        band_layouts l{};
        build_window_info(l, rate);
        window_info fast = l.short_info;
        for (uint32_t bits = 0; bits < 128; ++bits) {
            uint8_t groups[8];
            bit_writer w;
            w.put(bits, 7);
            bit_reader br = w.reader();
            read_window_grouping(br, l.short_info, groups);
            window_info plain = l.short_info;
            compute_group_layout(fast, groups);
            compute_group_layout_reference(plain, groups);
            ASSERT_EQ(fast.num_groups, plain.num_groups) << rate << " " << bits;
            for (int g = 0; g < plain.num_groups; ++g)
                ASSERT_EQ(fast.group_lengths[g], plain.group_lengths[g]) << rate << " " << bits;
            const int entries = plain.num_groups * plain.bands_per_window[0];
            for (int k = 0; k < entries; ++k)
                ASSERT_EQ(fast.frame_band_tops[k], plain.frame_band_tops[k]) << rate << " " << k;
        }
    }
}

TEST(IcsInfo, LongAndShortLayouts) {
    band_layouts l = layouts_44k();
    side_info side{};
    ltp_side_data ltp{};
    {
        bit_writer w; // reserved 0, only long, KBD, max_sfb 49, no predictor data
        w.put(0, 1), w.put(0, 2), w.put(1, 1), w.put(49, 6), w.put(0, 1);
        bit_reader br = w.reader();
        ASSERT_EQ(read_ics_info(br, l, OBJECT_LTP, side, ltp, nullptr), 1);
        EXPECT_EQ(side.window_sequence, 0);
        EXPECT_EQ(side.window_shape[0], 1);
        EXPECT_EQ(side.max_sfb, 49);
        EXPECT_EQ(side.window_groups[0], 1);
        EXPECT_EQ(br.pos, 11u);
    }
    {
        bit_writer w; // eight short, sine, max_sfb 14, groups 3 and 5
        w.put(0, 1), w.put(2, 2), w.put(0, 1), w.put(14, 4), w.put_string("1101111");
        bit_reader br = w.reader();
        ltp.ltp_data_present = 1;
        ASSERT_EQ(read_ics_info(br, l, OBJECT_LTP, side, ltp, nullptr), 1);
        EXPECT_EQ(side.max_sfb, 14);
        EXPECT_EQ(side.window_groups[0], 3);
        EXPECT_EQ(side.window_groups[1], 8);
        EXPECT_EQ(ltp.ltp_data_present, 0);
    }
    for (int bad : {50, 63}) { // beyond the 49 long bands
        bit_writer w;
        w.put(0, 1), w.put(0, 2), w.put(0, 1), w.put(uint32_t(bad), 6), w.put(0, 1);
        bit_reader br = w.reader();
        EXPECT_EQ(read_ics_info(br, l, OBJECT_LTP, side, ltp, nullptr), 0) << bad;
    }
    {
        bit_writer w; // short max_sfb 15 against 14 bands
        w.put(0, 1), w.put(2, 2), w.put(0, 1), w.put(15, 4), w.put_string("1111111");
        bit_reader br = w.reader();
        EXPECT_EQ(read_ics_info(br, l, OBJECT_LTP, side, ltp, nullptr), 0);
    }
}

TEST(IcsInfo, LongTermPredictionDataPerChannel) {
    band_layouts l = layouts_44k();
    side_info side{};
    ltp_side_data first{}, second{};
    bit_writer w;
    w.put(0, 1), w.put(0, 2), w.put(0, 1), w.put(3, 6);
    w.put(1, 1);                               // predictor_data_present
    w.put(1, 1), w.put(2047, 11), w.put(7, 3); // first: ltp_data_present, lag, coef
    w.put_string("101");                       // flags of bands 0..2
    w.put(1, 1), w.put(5, 11), w.put(0, 3), w.put_string("011"); // second channel
    bit_reader br = w.reader();
    ASSERT_EQ(read_ics_info(br, l, OBJECT_LTP, side, first, &second), 1);
    EXPECT_EQ(first.ltp_data_present, 1);
    EXPECT_EQ(first.ltp_lag, 2047);
    EXPECT_FLOAT_EQ(first.ltp_coef, 1.369533f);
    EXPECT_EQ(first.ltp_long_used[0], 1);
    EXPECT_EQ(first.ltp_long_used[1], 0);
    EXPECT_EQ(first.ltp_long_used[2], 1);
    EXPECT_EQ(first.ltp_long_used[3], 0);
    EXPECT_EQ(second.ltp_data_present, 1);
    EXPECT_EQ(second.ltp_lag, 5);
    EXPECT_EQ(second.ltp_long_used[0], 0);
    EXPECT_EQ(second.ltp_long_used[2], 1);
    EXPECT_EQ(br.pos, w.bits);
}

TEST(IcsInfo, MainPredictionDataIsReadOnceForTheElement) {
    // 44100 Hz: flags for bands below min(max_sfb, 40). predictor_reset with a group number.
    struct entry {
        int max_sfb, reset, group, result;
    };
    const entry cases[] = {
        {49, 1, 7, 1}, {49, 0, 0, 1}, {3, 1, 1, 1},   {40, 1, 30, 1},
        {0, 1, 30, 1}, {10, 1, 0, 0}, {10, 1, 31, 0},
    };
    band_layouts l = layouts_44k();
    for (const entry &c : cases) {
        SCOPED_TRACE(testing::Message() << c.max_sfb << " " << c.reset << " " << c.group);
        const int n = c.max_sfb < 40 ? c.max_sfb : 40;
        bit_writer w;
        w.put(0, 1), w.put(0, 2), w.put(0, 1), w.put(uint32_t(c.max_sfb), 6);
        w.put(1, 1); // predictor_data_present
        w.put(uint32_t(c.reset), 1);
        if (c.reset) w.put(uint32_t(c.group), 5);
        for (int b = 0; b < n; ++b) w.put(b % 3 == 1, 1);
        w.put(0x5, 3); // what follows ics_info
        bit_reader br = w.reader();
        side_info side{};
        side.prediction.used[MAIN_PREDICTION_MAX_BANDS - 1] = 1; // stale: never read at 44100 Hz
        ltp_side_data first{}, second{};
        first.ltp_data_present = second.ltp_data_present = 1;
        ASSERT_EQ(read_ics_info(br, l, OBJECT_MAIN, side, first, &second), c.result);
        if (!c.result) continue;
        EXPECT_EQ(br.pos, w.bits - 3);
        EXPECT_EQ(side.prediction.present, 1);
        EXPECT_EQ(side.prediction.reset_group, c.reset ? c.group : 0);
        EXPECT_EQ(side.prediction.band_count, n);
        for (int b = 0; b < MAIN_PREDICTION_MAX_BANDS; ++b)
            EXPECT_EQ(side.prediction.used[b], b < n && b % 3 == 1) << b;
        // Nothing of long-term prediction, for either channel.
        EXPECT_EQ(first.ltp_data_present, 0);
        EXPECT_EQ(second.ltp_data_present, 0);
    }
    {
        // Without predictor_data_present, and in an eight-short frame, no prediction data.
        bit_writer w;
        w.put(0, 1), w.put(0, 2), w.put(0, 1), w.put(20, 6), w.put(0, 1);
        w.put(0, 1), w.put(2, 2), w.put(0, 1), w.put(14, 4), w.put_string("1111111");
        bit_reader br = w.reader();
        for (int frame = 0; frame < 2; ++frame) {
            side_info side{};
            side.prediction.present = 1;
            side.prediction.used[0] = 1;
            ltp_side_data ltp{};
            ASSERT_EQ(read_ics_info(br, l, OBJECT_MAIN, side, ltp, nullptr), 1);
            EXPECT_EQ(side.prediction.present, 0);
            EXPECT_EQ(side.prediction.used[0], 0);
        }
        EXPECT_EQ(br.pos, w.bits);
    }
}

TEST(SectionData, FillerSectionsAndLimits) {
    {
        // Long, max_sfb 40: one section of codebook 11, length 31 + 9.
        bit_writer w;
        w.put(11, 4), w.put(31, 5), w.put(9, 5);
        bit_reader br = w.reader();
        section_list s;
        ASSERT_EQ(read_section_data(br, s, 5, 49, 49, 40), 2);
        EXPECT_EQ(s.codebook[0], 11);
        EXPECT_EQ(s.end_band[0], 40);
        EXPECT_EQ(s.codebook[1], 0);
        EXPECT_EQ(s.end_band[1], 49);
    }
    {
        // Short, two groups, max_sfb 14 (every band): no filler, must end at 28.
        bit_writer w;
        w.put(1, 4), w.put(7, 3), w.put(7, 3), w.put(0, 3); // 14
        w.put(2, 4), w.put(7, 3), w.put(7, 3), w.put(0, 3); // 28
        bit_reader br = w.reader();
        section_list s;
        ASSERT_EQ(read_section_data(br, s, 3, 28, 14, 14), 2);
        EXPECT_EQ(s.end_band[0], 14);
        EXPECT_EQ(s.end_band[1], 28);
    }
    {
        // Short, two groups, max_sfb 5: each group gets its filler section.
        bit_writer w;
        w.put(3, 4), w.put(5, 3);
        w.put(4, 4), w.put(5, 3);
        bit_reader br = w.reader();
        section_list s;
        ASSERT_EQ(read_section_data(br, s, 3, 28, 14, 5), 4);
        const int ends[] = {5, 14, 19, 28};
        const int books[] = {3, 0, 4, 0};
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(s.end_band[i], ends[i]);
            EXPECT_EQ(s.codebook[i], books[i]);
        }
    }
    {
        // Sections that run past the bands are invalid.
        bit_writer w;
        w.put(1, 4), w.put(31, 5), w.put(30, 5);
        bit_reader br = w.reader();
        section_list s;
        EXPECT_EQ(read_section_data(br, s, 5, 49, 49, 49), 0);
    }
    {
        // A stream of zeros never completes the bands: invalid, and the reader stops.
        uint8_t zeros[4] = {};
        bit_reader br;
        bit_reader_init(br, zeros, sizeof zeros);
        section_list s;
        EXPECT_EQ(read_section_data(br, s, 5, 49, 49, 49), 0);
    }
}

// Long lists at each sect_len width (the two layouts' and one other): every group's sections in
// random lengths, escapes included, with and without the untransmitted bands after max_sfb; the
// list, its filler sections and the bits used read back exactly across many window refills, and
// the same bits cut short fail without reading on.
TEST(SectionData, ListsAtEveryWidthReadBack) {
    std::mt19937 rng(7);
    const struct { int width, bands, groups; } layouts[] = {{3, 14, 8}, {4, 20, 3}, {5, 49, 1}};
    for (const auto &layout : layouts) {
        const int escape = (1 << layout.width) - 1;
        for (int trial = 0; trial < 200; ++trial) {
            const int max_sfb = trial % 2 ? layout.bands : 1 + int(rng() % uint32_t(layout.bands));
            bit_writer w;
            std::vector<int> books, ends;
            for (int g = 0; g < layout.groups; ++g) {
                int k = 0;
                while (k < max_sfb) {
                    const int cb = int(rng() % 16 == 0 ? 0 : 1 + rng() % 11);
                    int len = 1 + int(rng() % uint32_t(trial % 3 ? 3 : max_sfb));
                    if (len > max_sfb - k) len = max_sfb - k;
                    w.put(uint32_t(cb), 4);
                    for (int rest = len; rest >= 0; rest -= escape)
                        w.put(uint32_t(rest >= escape ? escape : rest), layout.width);
                    k += len;
                    books.push_back(cb);
                    ends.push_back(g * layout.bands + k);
                }
                if (max_sfb < layout.bands) {
                    books.push_back(0);
                    ends.push_back((g + 1) * layout.bands);
                }
            }
            const uint64_t bits = w.bits;
            bit_reader br = w.reader();
            section_list s;
            const int total = layout.bands * layout.groups;
            ASSERT_EQ(read_section_data(br, s, layout.width, total, layout.bands, max_sfb),
                      int(books.size()))
                << layout.width << " " << trial;
            EXPECT_EQ(br.pos, bits);
            for (size_t i = 0; i < books.size(); ++i) {
                ASSERT_EQ(s.codebook[i], books[i]) << i;
                ASSERT_EQ(s.end_band[i], ends[i]) << i;
            }
            // Cut inside the list: the zeros past the end never complete it.
            const size_t cut = size_t(rng() % uint32_t(w.bytes.size()));
            bit_reader short_br;
            bit_reader_init(short_br, w.bytes.data(), cut);
            EXPECT_EQ(read_section_data(short_br, s, layout.width, total, layout.bands, max_sfb),
                      0);
        }
    }
}

TEST(ScaleFactors, NoiseIntensityAndRange) {
    band_layouts l = layouts_44k();
    window_info info = l.long_info;
    section_list s{};
    // bands 0-1 codebook 1, band 2 noise, band 3 intensity, band 4 noise, band 5 zero.
    const int books[] = {1, 13, 15, 13, 0};
    const int ends[] = {2, 3, 4, 5, 49};
    s.count = 5;
    for (int i = 0; i < 5; ++i) s.codebook[i] = uint8_t(books[i]), s.end_band[i] = uint8_t(ends[i]);
    bit_writer w;
    put_sf_delta(w, 0);  // band 0: 100
    put_sf_delta(w, 5);  // band 1: 105
    w.put(256 + 7, 9);   // band 2: first noise band, 9 plain bits: 100 - 90 + 7
    put_sf_delta(w, -3); // band 3: intensity position -3
    put_sf_delta(w, 2);  // band 4: second noise band, codeword: 17 + 2
    bit_reader br = w.reader();
    int16_t sf[128];
    ASSERT_EQ(read_scale_factors(br, info, s, 100, sf), 1);
    EXPECT_EQ(sf[0], 100);
    EXPECT_EQ(sf[1], 105);
    EXPECT_EQ(sf[2], 17);
    EXPECT_EQ(sf[3], -3);
    EXPECT_EQ(sf[4], 19);
    EXPECT_EQ(sf[5], 0);

    for (int delta : {5, 6}) { // 250 + 5 = 255 is accepted, 256 is not
        section_list one{};
        one.count = 1;
        one.codebook[0] = 1;
        one.end_band[0] = 49;
        bit_writer v;
        put_sf_delta(v, delta);
        bit_reader b2 = v.reader();
        EXPECT_EQ(read_scale_factors(b2, info, one, 250, sf), delta == 5 ? 1 : 0);
    }
    section_list reserved{};
    reserved.count = 1;
    reserved.codebook[0] = 12;
    reserved.end_band[0] = 49;
    bit_reader b3 = w.reader();
    EXPECT_EQ(read_scale_factors(b3, info, reserved, 100, sf), 0);
}

// Every difference the codebook holds (codewords of 1 to 19 bits) as intensity positions, in two
// frames of 112 bands: each band's value and the bits used read back exactly.
TEST(ScaleFactors, EveryDifferenceReadsBack) {
    band_layouts l = layouts_44k();
    window_info info = l.short_info;
    uint8_t groups[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    compute_group_layout(info, groups);
    const int bands = 8 * info.bands_per_window[0];
    section_list s{};
    s.count = 1;
    s.codebook[0] = 15;
    s.end_band[0] = uint8_t(bands);
    for (int frame = 0; frame < 2; ++frame) {
        bit_writer w;
        int expect[128];
        int position = 0;
        for (int b = 0; b < bands; ++b) {
            const int delta = ((frame * bands + b) * 37) % 121 - 60; // all of -60 to 60
            put_sf_delta(w, delta);
            expect[b] = position += delta;
        }
        const uint64_t bits = w.bits;
        w.put(0x5, 3);
        bit_reader br = w.reader();
        int16_t sf[128];
        ASSERT_EQ(read_scale_factors(br, info, s, 100, sf), 1);
        for (int b = 0; b < bands; ++b) ASSERT_EQ(sf[b], expect[b]) << frame << " " << b;
        EXPECT_EQ(br.pos, bits);
    }
}

TEST(ScaleFactors, GroupRowsAreCopied) {
    band_layouts l = layouts_44k();
    window_info info = l.short_info;
    uint8_t groups[8] = {3, 8};
    compute_group_layout(info, groups);
    section_list s{};
    s.count = 2;
    s.codebook[0] = 1, s.end_band[0] = 14;
    s.codebook[1] = 2, s.end_band[1] = 28;
    bit_writer w;
    for (int i = 0; i < 28; ++i) put_sf_delta(w, i < 14 ? 1 : -1);
    bit_reader br = w.reader();
    int16_t sf[128];
    ASSERT_EQ(read_scale_factors(br, info, s, 100, sf), 1);
    for (int win = 0; win < 8; ++win)
        for (int b = 0; b < 14; ++b) {
            const int expect = win < 3 ? 101 + b : 114 - 1 - b;
            EXPECT_EQ(sf[win * 14 + b], expect) << win << " " << b;
        }
}

// The fast reader against the band-by-band reference: random layouts and sections (every
// codebook kind, ends out of order), on random bits (short and long codewords, values leaving
// 0 to 255) and on written small differences (long runs of short codewords). Result, position
// and values agree, failures included.
TEST(ScaleFactors, FastMatchesReference) {
    band_layouts layouts = layouts_44k();
    std::mt19937 rng(19);
    int decoded = 0, failed = 0;
    for (int iter = 0; iter < 4000; ++iter) {
        uint8_t groups[9];
        const window_info info = random_window_info(rng, layouts, groups);
        const int total = info.num_groups * info.bands_per_window[0];
        section_list sections{};
        const bool disordered = rng() % 10 == 0;
        int end = 0;
        while (end < total && sections.count < 130) {
            static const int books[] = {0, 1, 4, 7, 11, 11, 11, 11, 12, 13, 13, 14, 15};
            end = disordered ? int(rng() % uint32_t(total + 1)) : end + 1 + int(rng() % 8);
            if (end > total) end = total;
            const int cb = books[rng() % std::size(books)];
            sections.codebook[sections.count] = uint8_t(cb == 12 && rng() % 8 ? 1 : cb);
            sections.end_band[sections.count] = uint8_t(end);
            ++sections.count;
            if (disordered && sections.count == 12) break;
        }
        std::vector<uint8_t> data(400);
        if (rng() % 2) {
            for (uint8_t &b : data) b = uint8_t(rng());
        } else {
            bit_writer w;
            for (int b = 0; b < 128; ++b) {
                const int r = int(rng() % 64);
                put_sf_delta(w, r < 56 ? r % 7 - 3 : int(rng() % 121) - 60);
            }
            data = w.bytes;
            data.resize(400);
        }
        const int gain = int(rng() % 256);
        bit_reader fast_br, ref_br;
        bit_reader_init(fast_br, data.data(), data.size());
        bit_reader_init(ref_br, data.data(), data.size());
        int16_t fast[128], ref[128];
        const int a = read_scale_factors(fast_br, info, sections, gain, fast);
        const int b = read_scale_factors_reference(ref_br, info, sections, gain, ref);
        ASSERT_EQ(a, b) << iter;
        ASSERT_EQ(fast_br.pos, ref_br.pos) << iter;
        if (!a) {
            ++failed;
            continue;
        }
        ++decoded;
        ASSERT_EQ(std::memcmp(fast, ref, sizeof fast), 0) << iter;
    }
    EXPECT_GT(decoded, 1000);
    EXPECT_GT(failed, 200);
}

class BandCodebooksLevel : public VectorLevelTest {};

// The band codebooks from section lists of long windows (up to 51 bands, sections as long as the
// window) and of eight short windows in groups (sections within a group), against band after
// band; the entries past the last band are zero.
TEST_P(BandCodebooksLevel, BandCodebooksFromSections) {
    const vector_level level = GetParam();
    std::mt19937 rng(19);
    for (int trial = 0; trial < 2000; ++trial) {
        const bool is_long = trial % 2 == 0;
        const int per_group = is_long ? 40 + int(rng() % 12) : 12 + int(rng() % 4);
        const int groups = is_long ? 1 : 1 + int(rng() % 8);
        section_list s{};
        int count = 0;
        for (int g = 0; g < groups; ++g) {
            int b = g * per_group;
            const int end = b + per_group;
            while (b < end) {
                const int len = trial % 7 == 0 ? end - b : 1 + int(rng() % unsigned(end - b));
                b += len;
                s.codebook[count] = uint8_t(rng() % 16);
                s.end_band[count++] = uint8_t(b);
            }
        }
        s.count = count;
        uint8_t plain[128];
        fill_band_codebooks_reference(s, count, plain);
        uint32_t used = 0;
        for (int i = 0; i < count; ++i) used |= uint32_t(1) << s.codebook[i];
        uint8_t fast[128];
        std::memset(fast, 0xA5, sizeof fast);
        ASSERT_EQ(fill_band_codebooks_at(level, s, count, fast), used)
            << vector_level_name(level) << " " << trial;
        ASSERT_EQ(std::memcmp(fast, plain, 128), 0) << vector_level_name(level) << " " << trial;
    }
}

INSTANTIATE_VECTOR_LEVELS(BandCodebooksLevel);
