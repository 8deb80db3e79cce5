// The M/S mask, tns_data, ltp_data and pulse_data readers.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "bit_writer.h"
#include "syntax/tool_data.h"

namespace {} // namespace

// Feeds hand-built bit strings to the side-data readers and checks the parsed fields, often with
// the reader's bit position as well, so that a field of the wrong width shows up. Structures
// reused from one block to the next still hold the earlier result, which tests that a read
// replaces old state. The last test needs no stream: it compares two ways of unpacking flags from
// a 64-bit word.
TEST(MsMask, AllThreeModes) {
    band_layouts l;
    build_window_info(l, 4);
    const uint8_t long_groups[8] = {1};
    uint8_t ms[512];
    {
        std::fill(std::begin(ms), std::end(ms), uint8_t(7));
        bit_writer w;
        w.put(0, 2);
        bit_reader br = w.reader();
        // Mode 0 carries no flags and leaves the array as it was, so a caller has to go by the
        // return value, not by ms.
        EXPECT_EQ(read_ms_mask(br, l.long_info, long_groups, 10, ms), 0);
        EXPECT_EQ(ms[0], 7); // untouched
    }
    {
        bit_writer w;
        w.put(2, 2);
        bit_reader br = w.reader();
        EXPECT_EQ(read_ms_mask(br, l.long_info, long_groups, 3, ms), 2);
        for (int b = 0; b < 49; ++b) EXPECT_EQ(ms[b], 1);
        EXPECT_EQ(br.pos, 2u);
    }
    for (int mode : {1, 3}) { // the reserved 3 reads like 1
        // Short frame, groups 2 and 6 windows, max_sfb 3.
        const uint8_t groups[8] = {2, 8};
        bit_writer w;
        w.put(uint32_t(mode), 2);
        w.put_string("101 011");
        bit_reader br = w.reader();
        EXPECT_EQ(read_ms_mask(br, l.short_info, groups, 3, ms), 1);
        // Group 1 starts at entry 14, the number of short bands, not at max_sfb: its bits 0 1 1
        // land in entries 14 to 16. Entries 3 to 13 lie past max_sfb in group 0 and must be
        // cleared.
        const int expect[] = {1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1};
        for (int i = 0; i < 17; ++i) EXPECT_EQ(ms[i], expect[i]) << i;
        EXPECT_EQ(br.pos, 8u);
    }
}

TEST(TnsData, LongFiltersCoverAdjacentRanges) {
    band_layouts l;
    build_window_info(l, 4);
    tns_info tns{};
    bit_writer w;
    w.put(3, 2), w.put(1, 1); // n_filt 3, coef_res 4
    // length 10, order 2, direction 1, compress 1: 3-bit coefficients 011 and 100
    w.put(10, 6), w.put(2, 5), w.put(1, 1), w.put(1, 1), w.put(3, 3), w.put(4, 3);
    w.put(10, 6), w.put(0, 5); // order 0 reads nothing more
    w.put(10, 6), w.put(1, 5), w.put(0, 1), w.put(0, 1), w.put(0xF, 4); // 4-bit -1
    bit_reader br = w.reader();
    read_tns_data(br, l.long_info, tns);
    EXPECT_EQ(br.pos, w.bits);
    ASSERT_EQ(tns.num_windows, 1);
    const tns_window &win = tns.windows[0];
    EXPECT_EQ(win.n_filt, 3);
    EXPECT_EQ(win.coef_res, 4);
    // Filters stack downwards from the top band: 49 - 10 = 39, then 29, then 19. The filter of
    // order 0 still takes up its ten bands.
    EXPECT_EQ(win.filters[0].low_band, 39);
    EXPECT_EQ(win.filters[0].high_band, 49);
    EXPECT_EQ(win.filters[1].low_band, 29);
    EXPECT_EQ(win.filters[2].low_band, 19);
    EXPECT_EQ(win.filters[2].high_band, 29);
    EXPECT_EQ(win.filters[0].direction, 1);
    EXPECT_EQ(win.filters[0].coef[0], 3);
    EXPECT_EQ(win.filters[0].coef[1], -4);
    EXPECT_EQ(win.filters[1].order, 0);
    EXPECT_EQ(win.filters[2].coef[0], -1);

    bit_writer s; // short windows: one bit n_filt each; a long length gives a negative low band
    for (int i = 0; i < 8; ++i) {
        s.put(i == 0, 1);
        if (i == 0) s.put(0, 1), s.put(15, 4), s.put(0, 3);
    }
    bit_reader bs = s.reader();
    read_tns_data(bs, l.short_info, tns);
    EXPECT_EQ(tns.num_windows, 8);
    // The reader does not clamp at band 0, so code that uses low_band has to expect a negative
    // value.
    EXPECT_EQ(tns.windows[0].filters[0].low_band, 14 - 15);
    for (int i = 1; i < 8; ++i) EXPECT_EQ(tns.windows[i].n_filt, 0);
    clear_tns_data(l.long_info, tns);
    EXPECT_EQ(tns.num_windows, 1);
    EXPECT_EQ(tns.windows[0].n_filt, 0);
}

TEST(LtpData, FlagsStopAtFortyAndAtMaxSfb) {
    ltp_side_data ltp{};
    {
        bit_writer w;
        w.put(100, 11), w.put(0, 3);
        for (int b = 0; b < 40; ++b) w.put(1, 1);
        w.put(0, 16); // what follows is not read
        bit_reader br = w.reader();
        read_ltp_data(br, 49, ltp);
        EXPECT_EQ(br.pos, 11u + 3u + 40u);
        EXPECT_EQ(ltp.ltp_long_used[39], 1);
        EXPECT_EQ(ltp.ltp_long_used[40], 0);
        EXPECT_FLOAT_EQ(ltp.ltp_coef, 0.570829f);
    }
    {
        bit_writer w;
        w.put(100, 11), w.put(1, 3);
        for (int b = 0; b < 10; ++b) w.put(0, 1);
        bit_reader br = w.reader();
        read_ltp_data(br, 10, ltp);
        // The 40 flags set by the block above are still in ltp, so the reader has to clear the
        // entries past the ten it reads.
        for (int b = 0; b < 127; ++b) EXPECT_EQ(ltp.ltp_long_used[b], 0) << b;
    }
}

TEST(PulseData, FieldsAndBandLimit) {
    pulse_info p{};
    bit_writer w;
    // number_pulse is one less than the pulses that follow: 1 announces two offset and amplitude
    // pairs.
    w.put(1, 2), w.put(5, 6), w.put(3, 5), w.put(2, 4), w.put(31, 5), w.put(15, 4);
    bit_reader br = w.reader();
    EXPECT_EQ(read_pulse_data(br, p, 49), 1);
    EXPECT_EQ(p.number_pulse, 1);
    EXPECT_EQ(p.pulse_start_sfb, 5);
    EXPECT_EQ(p.pulse_offset[1], 31);
    EXPECT_EQ(p.pulse_amp[1], 15);
    bit_writer bad;
    // Start band 49 equals the limit passed in, so it is already out of range and the reader
    // returns 0.
    bad.put(0, 2), bad.put(49, 6), bad.put(0, 9);
    bit_reader bb = bad.reader();
    EXPECT_EQ(read_pulse_data(bb, p, 49), 0);
}

// A group's flags from the next bits, for every max_sfb and bit patterns with runs and single
// flags at both ends, against bit after bit.
TEST(MsMask, GroupFlagsFromBits) {
    std::mt19937_64 rng(61);
    for (int max_sfb = 0; max_sfb <= 57; ++max_sfb)
        for (uint64_t bits : {uint64_t(0), ~uint64_t(0), uint64_t(1) << 63, uint64_t(1),
                              0xF0F0F0F0F0F0F0F0u, uint64_t(rng()), uint64_t(rng())}) {
            uint8_t fast[64], plain[64];
            // Filled with 7, which no flag can be, because all 64 entries are compared: the fast
            // form has to write those past max_sfb too.
            std::fill(std::begin(fast), std::end(fast), uint8_t(7));
            ms_flags_from_bits(bits, max_sfb, fast);
            ms_flags_from_bits_reference(bits, max_sfb, plain);
            for (int b = 0; b < 64; ++b)
                ASSERT_EQ(fast[b], plain[b]) << "max_sfb " << max_sfb << " entry " << b;
        }
}
