// Stream form detection, ADIF and ADTS headers, program config elements.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "bit_writer.h"
#include "stream_headers.h"

namespace {

// An ADTS header with the given fields; layout 56 or 58.
void put_adts(bit_writer &w, int layout, int protection_absent, int sampling_index,
              int frame_length, int raw_blocks) {
    // The fields up to the optional emphasis bits take 28 bits and those after them another 28, so
    // the header is 56 bits long, or 58 with emphasis. Layer 0, channel configuration 2 and a
    // buffer fullness of all ones are fixed here, and the tests expect the last two back.
    w.put(0xFFF, 12), w.put(0, 1), w.put(0, 2), w.put(uint32_t(protection_absent), 1);
    w.put(1, 2), w.put(uint32_t(sampling_index), 4), w.put(0, 1), w.put(2, 3), w.put(0, 1);
    w.put(0, 1);
    if (layout == ADTS_LAYOUT_EMPHASIS) w.put(0, 2);
    w.put(0, 1), w.put(0, 1), w.put(uint32_t(frame_length), 13), w.put(0x7FF, 11);
    w.put(uint32_t(raw_blocks), 2);
}

// Front elements carry flag 1 and tags 0, 1 and so on, every LFE has tag 2, and the other element
// lists are empty. The comment text starts on a byte boundary of the whole writer, not of the
// element, so bits written earlier change the padding.
void put_pce(bit_writer &w, int tag, int sampling_index, int fronts, int lfe, bool mixdown) {
    w.put(uint32_t(tag), 4), w.put(1, 2), w.put(uint32_t(sampling_index), 4);
    w.put(uint32_t(fronts), 4), w.put(0, 4), w.put(0, 4), w.put(uint32_t(lfe), 2);
    w.put(0, 3), w.put(0, 4);
    w.put(mixdown, 1);
    if (mixdown) w.put(3, 4);
    w.put(0, 1), w.put(0, 1);
    for (int i = 0; i < fronts; ++i) w.put(1, 1), w.put(uint32_t(i), 4);
    for (int i = 0; i < lfe; ++i) w.put(2, 4);
    w.align();
    w.put(3, 8);
    for (char c : std::string("abc")) w.put(uint8_t(c), 8);
}

} // namespace

// 0xF1 and 0xF9 both complete the twelve set sync bits with zero layer bits behind them, and
// differ only in the bit after the sync. 0xE1 leaves the twelfth bit clear, so it must fall
// through to raw.
TEST(StreamHeaders, Detection) {
    const struct {
        uint8_t b[4];
        stream_mode mode;
    } cases[] = {
        {{'A', 'D', 'I', 'F'}, stream_mode::adif},
        {{0xFF, 0xF1, 0x50, 0x80}, stream_mode::adts},
        {{0xFF, 0xF9, 0x50, 0x80}, stream_mode::adts},
        {{0xFF, 0xE1, 0x50, 0x80}, stream_mode::raw},
        {{0x21, 0x00, 0x00, 0x00}, stream_mode::raw},
    };
    for (const auto &c : cases) EXPECT_EQ(detect_stream_mode(c.b), c.mode);
}

TEST(StreamHeaders, BothAdtsLayouts) {
    for (int layout : {ADTS_LAYOUT_CURRENT, ADTS_LAYOUT_EMPHASIS}) {
        bit_writer w;
        put_adts(w, layout, 1, 3, 371, 2);
        bit_reader br = w.reader();
        adts_header h{};
        ASSERT_TRUE(read_adts_header(br, layout, h));
        // The layout constant is also the header's length in bits; a reader that skips the
        // emphasis bits, or takes them where there are none, stops elsewhere.
        EXPECT_EQ(br.pos, uint64_t(layout));
        EXPECT_EQ(h.sampling_index, 3);
        EXPECT_EQ(h.channel_configuration, 2);
        EXPECT_EQ(h.frame_length, 371);
        EXPECT_EQ(h.buffer_fullness, 0x7FF);
        EXPECT_EQ(h.raw_blocks, 2);
        // The header fills 7 or 8 bytes; two more bytes' worth of zeros give the peek data beyond
        // it.
        w.put(0, 16);
        adts_header p{};
        EXPECT_TRUE(peek_adts_header(w.bytes.data(), w.bytes.size(), layout, p));
        EXPECT_EQ(p.frame_length, 371);
    }
    bit_writer bad;
    // The twelfth sync bit is clear, and the 60 zeros that follow make 72 bits, so the refusal
    // cannot be put down to short input.
    bad.put(0xFFE, 12);
    bad.put(0, 30);
    bad.put(0, 30);
    bit_reader br = bad.reader();
    adts_header h{};
    EXPECT_FALSE(read_adts_header(br, ADTS_LAYOUT_CURRENT, h));
    bit_writer reserved; // sampling index 13 has no tables
    put_adts(reserved, ADTS_LAYOUT_CURRENT, 1, 13, 300, 0);
    reserved.put(0, 16);
    EXPECT_FALSE(
        peek_adts_header(reserved.bytes.data(), reserved.bytes.size(), ADTS_LAYOUT_CURRENT, h));
}

// The header taken from one word against the bit reader's fields, on random bytes after a sync
// word (and some without one), in both layouts.
TEST(StreamHeaders, PeekGivesTheReadersFields) {
    std::mt19937 rng(4);
    for (int iter = 0; iter < 2000; ++iter) {
        const int layout = iter % 2 ? ADTS_LAYOUT_EMPHASIS : ADTS_LAYOUT_CURRENT;
        uint8_t bytes[16];
        for (uint8_t &b : bytes) b = uint8_t(rng());
        if (iter % 10 != 0) {
            bytes[0] = 0xFF;
            // The low four bits stay random, so the layer and protection_absent vary while the
            // sync holds.
            bytes[1] |= 0xF0;
        }
        bit_reader br;
        bit_reader_init(br, bytes, sizeof bytes);
        adts_header r{}, p{};
        const bool read = read_adts_header(br, layout, r);
        // Rounded up to bytes, 56 bits give 7 and 58 give 8; a header with protection_absent 0 has
        // two checksum bytes more, 9 or 10.
        const int header_bytes = (layout + 7) / 8 + (r.protection_absent ? 0 : 2);
        // The peek is stricter than the reader, which passes any layer, index or length once the
        // sync is right.
        const bool usable =
            read && r.layer == 0 && r.sampling_index < 12 && r.frame_length > header_bytes;
        ASSERT_EQ(peek_adts_header(bytes, sizeof bytes, layout, p), usable) << iter;
        if (!read) continue;
        // This also runs where the peek answered false over the layer, index or length: its fields
        // must be filled in even then.
        ASSERT_EQ(std::memcmp(&p, &r, sizeof p), 0) << iter;
    }
}

TEST(StreamHeaders, AdifFixedFields) {
    for (int copyright : {0, 1}) {
        bit_writer w;
        for (char c : std::string("ADIF")) w.put(uint8_t(c), 8);
        w.put(uint32_t(copyright), 1);
        if (copyright)
            for (int i = 0; i < 9; ++i) w.put(0xA5, 8);
        // The element count is expected back as written, 2 for 2, with nothing added.
        w.put(0, 1), w.put(0, 1), w.put(0, 1), w.put(320000, 23), w.put(2, 4);
        bit_reader br = w.reader();
        adif_header h{};
        read_adif_fixed(br, h);
        EXPECT_EQ(h.copyright_id_present, copyright);
        EXPECT_EQ(h.bitstream_type, 0);
        EXPECT_EQ(h.bitrate, 320000);
        EXPECT_EQ(h.num_program_config_elements, 2);
        EXPECT_EQ(br.pos, w.bits);
    }
}

TEST(StreamHeaders, ProgramConfigElement) {
    bit_writer w;
    w.put(1, 3); // something before, so the element is not aligned
    put_pce(w, 9, 3, 1, 1, true);
    bit_reader br = w.reader();
    read_bits(br, 3);
    program_config pce{};
    EXPECT_EQ(read_program_config(br, pce), 9);
    EXPECT_EQ(pce.profile, 1);
    EXPECT_EQ(pce.sampling_index, 3);
    EXPECT_EQ(pce.front.count, 1);
    EXPECT_EQ(pce.front.flag[0], 1);
    EXPECT_EQ(pce.lfe.count, 1);
    EXPECT_EQ(pce.lfe.tag[0], 2);
    EXPECT_EQ(pce.mono_mixdown_present, 1);
    EXPECT_EQ(pce.mono_mixdown_element, 3);
    EXPECT_STREQ(pce.comment, "abc");
    // The fields end at bit 50, alignment moves on to 56, and the length byte with three
    // characters ends at 88. Aligning from the element's own start would end elsewhere.
    EXPECT_EQ(br.pos, w.bits);
}
