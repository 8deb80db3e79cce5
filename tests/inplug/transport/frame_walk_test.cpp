// The walks over an ADTS file's frame headers and a LOAS file's element lengths give the length
// the decoder delivers, on intact streams and on the variants that move it: junk in front, a
// damaged header, a file cut inside a frame, another stream appended, a tag at the end.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>

#include "fixtures.h"

namespace {

struct outcome {
    in_stream_report facts; // as a host is told right after the open
    uint64_t delivered;     // samples per channel the decode delivered
};

outcome open_and_decode(const std::vector<uint8_t> &bytes) {
    auto d = std::make_unique<decoder>();
    *d = decoder{};
    outcome o{};
    testing::internal::CaptureStdout();
    if (decoder_open_memory(*d, bytes.data(), bytes.size()) == open_result::ok) {
        o.facts = d->report;
        complete_stream_facts(*d, o.facts);
        std::vector<int16_t> frame(2 * MAX_FRAME_SAMPLES);
        for (int i = 0; i < 100000 && decode_frame(*d, frame.data()) > 0; ++i)
            o.delivered += uint64_t(d->stream.out_count);
        decoder_close(*d);
    }
    testing::internal::GetCapturedStdout();
    return o;
}

std::vector<uint8_t> operator+(std::vector<uint8_t> a, const std::vector<uint8_t> &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

} // namespace

TEST(AdtsScan, LengthIsWhatTheDecoderDelivers) {
    const std::vector<uint8_t> whole = read_file_bytes(fixture_path("none_s44_128.aac"));
    const std::vector<uint8_t> other = read_file_bytes(fixture_path("rate_s48_128.aac"));
    std::vector<uint8_t> junk(3000);
    for (size_t i = 0; i < junk.size(); ++i) junk[i] = uint8_t(i * 37 + 11);
    // A damaged sync word: the header of the 41st frame.
    std::vector<uint8_t> damaged = whole;
    size_t at = 0;
    for (int frame = 0; frame < 40; ++frame)
        at += ((whole[at + 3] & 3u) << 11) | (size_t(whole[at + 4]) << 3) | (whole[at + 5] >> 5);
    damaged[at] = 0x00;
    std::vector<uint8_t> tag = {'T', 'A', 'G'};
    tag.resize(128, ' ');
    // The last frame is 14 bytes and the one before it 394: cut inside that one.
    const std::vector<uint8_t> cut(whole.begin(), whole.end() - 114);
    struct expected {
        const char *name;
        std::vector<uint8_t> bytes;
        int32_t kind;
        int32_t cut_samples;
    };
    const expected cases[] = {
        {"intact", whole, IN_LENGTH_EXACT, 0},
        {"junk in front", junk + whole, IN_LENGTH_EXACT, 0},
        {"an ID3v1 tag at the end", whole + tag, IN_LENGTH_EXACT, 0},
        {"a damaged header", damaged, IN_LENGTH_ESTIMATE, 0},
        {"cut inside a frame", cut, IN_LENGTH_EXACT, 1024},
        {"another rate appended", whole + other, IN_LENGTH_EXACT, 0},
    };
    for (const expected &c : cases) {
        SCOPED_TRACE(c.name);
        const outcome o = open_and_decode(c.bytes);
        EXPECT_EQ(o.facts.length_samples, o.delivered);
        EXPECT_EQ(o.facts.length_kind, c.kind);
        EXPECT_EQ(o.facts.cut_samples, c.cut_samples);
        EXPECT_EQ(o.facts.other_form_follows, std::string(c.name) == "another rate appended");
        EXPECT_EQ(std::string(o.facts.form), "ADTS");
        EXPECT_EQ(o.facts.bit_rate_kind, IN_BIT_RATE_AVERAGE);
        EXPECT_NEAR(o.facts.bit_rate, 129000, 3000);
    }
    EXPECT_EQ(open_and_decode(whole).delivered, 88u * 1024);
}

TEST(LoasScan, LengthIsWhatTheDecoderDelivers) {
    const std::vector<uint8_t> whole = read_file_bytes(fixture_path("ts/ms_s44_128.loas"));
    const std::vector<uint8_t> two = read_file_bytes(fixture_path("ts/ms_s44_128.v1-2frames.loas"));
    // A damaged sync word: the 41st element's.
    std::vector<uint8_t> damaged = whole;
    size_t at = 0;
    for (int element = 0; element < 40; ++element)
        at += 3 + ((size_t(whole[at + 1]) & 0x1F) << 8 | whole[at + 2]);
    damaged[at] = 0x00;
    std::vector<uint8_t> tag = {'T', 'A', 'G'};
    tag.resize(128, ' ');
    const std::vector<uint8_t> cut(whole.begin(), whole.end() - 40);
    struct expected {
        const char *name;
        std::vector<uint8_t> bytes;
        int32_t kind;
        bool cut;
    };
    const expected cases[] = {
        {"intact", whole, IN_LENGTH_EXACT, false},
        {"two frames in each element", two, IN_LENGTH_EXACT, false},
        {"an ID3v1 tag at the end", whole + tag, IN_LENGTH_EXACT, false},
        {"a damaged sync word", damaged, IN_LENGTH_ESTIMATE, false},
        {"cut inside an element", cut, IN_LENGTH_EXACT, true},
    };
    for (const expected &c : cases) {
        SCOPED_TRACE(c.name);
        const outcome o = open_and_decode(c.bytes);
        EXPECT_EQ(std::string(o.facts.form), "LOAS");
        EXPECT_EQ(o.facts.length_samples, o.delivered);
        EXPECT_EQ(o.facts.length_kind, c.kind);
        EXPECT_EQ(o.facts.cut_samples > 0, c.cut);
        EXPECT_NEAR(o.facts.bit_rate, 129000, 4000);
    }
}

// Streams whose StreamMuxConfig in band changes its buffer fullness from element to element
// (as ffmpeg's LATM muxer writes it) or whose frames carry SBR: each config is read, not
// compared as bits, so the length stays exact.
TEST(LoasScan, EveryFixtureHasItsDecodedLength) {
    for (const char *name : {"ts/lc_stereo44_128k_loas.loas", "ts/he2_stereo44_32k_loas.loas",
                             "ts/ms_s44_128.v1.loas", "ts/none_m44_64.loas"}) {
        SCOPED_TRACE(name);
        const outcome o = open_and_decode(read_file_bytes(fixture_path(name)));
        EXPECT_GT(o.delivered, 0u);
        EXPECT_EQ(o.facts.length_samples, o.delivered);
        EXPECT_EQ(o.facts.length_kind, IN_LENGTH_EXACT);
        EXPECT_EQ(o.facts.other_form_follows, 0);
    }
}

// A transport stream's walk over its chosen stream's packets gives the length the decode
// delivers on every fixture: ADTS and LATM inside, 188- and 192-byte packets, a recording that
// starts mid-packet, and 25 lost packets whose frames the decode conceals; its bit rate is the
// AAC frames' average.
TEST(TsScan, EveryFixtureHasItsDecodedLength) {
    std::ifstream manifest(fixture_path("ts/manifest.tsv"));
    std::string line;
    int walked = 0;
    while (std::getline(manifest, line)) {
        const size_t tab = line.find('\t');
        if (line.empty() || line[0] == '#' || tab == std::string::npos) continue;
        if (line.compare(tab + 1, 7, "MPEG-TS") != 0) continue;
        const std::string name = line.substr(0, tab);
        SCOPED_TRACE(name);
        const outcome o = open_and_decode(read_file_bytes(fixture_path("ts/" + name)));
        EXPECT_GT(o.delivered, 0u);
        EXPECT_EQ(o.facts.length_samples, o.delivered);
        EXPECT_EQ(o.facts.length_kind, IN_LENGTH_EXACT);
        // The average of the AAC frames over that length, whatever else the packets carry.
        EXPECT_EQ(o.facts.bit_rate_kind, IN_BIT_RATE_AVERAGE);
        if (name.rfind("ms_s44_128", 0) == 0) {
            EXPECT_NEAR(o.facts.bit_rate, 129000, 4000);
        }
        walked += 1;
    }
    EXPECT_GE(walked, 12);
}
