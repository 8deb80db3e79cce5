// Where a stream begins and ends: files of other formats refused at open, junk of any length in
// front of the first frame, and a second stream of another sampling rate appended to the first.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>

#include "fixtures.h"

namespace {

struct decoded {
    open_result opened = open_result::cannot_open;
    std::vector<int16_t> pcm; // interleaved stereo
    in_stream_report report{};
    std::string said; // what the decoder wrote to standard output
};

// Decodes bytes held in memory; a stream that does not end within `frame_limit` frames fails
// the test instead of hanging it.
decoded decode_bytes(const std::vector<uint8_t> &bytes, size_t frame_limit = 20000) {
    auto d = std::make_unique<decoder>();
    *d = decoder{};
    decoded out;
    testing::internal::CaptureStdout();
    out.opened = decoder_open_memory(*d, bytes.data(), bytes.size());
    if (out.opened == open_result::ok) {
        std::vector<int16_t> frame(2048);
        size_t frames = 0;
        while (decode_frame(*d, frame.data()) > 0) {
            out.pcm.insert(out.pcm.end(), frame.begin(), frame.end());
            if (++frames > frame_limit) {
                ADD_FAILURE() << "the stream does not end";
                break;
            }
        }
        out.report = d->report;
        decoder_close(*d);
    } else {
        out.report = d->report;
    }
    out.said = testing::internal::GetCapturedStdout();
    return out;
}

std::vector<uint8_t> concat(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b) {
    std::vector<uint8_t> out = a;
    out.insert(out.end(), b.begin(), b.end());
    return out;
}

} // namespace

TEST(StreamBoundaries, OtherFormatsAreRefusedAtOpen) {
    const struct {
        const char *file, *kind;
    } cases[] = {
        {"plain.mp3", "MP3"},   {"tagged.mp3", "MP3"}, {"layer2.mp2", "MPEG audio layer II"},
        {"short.wav", "WAV"},   {"vorbis.ogg", "Ogg"}, {"short.flac", "FLAC"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        const std::vector<uint8_t> bytes = read_file_bytes(fixture_path(std::string("foreign/") + c.file));
        ASSERT_FALSE(bytes.empty());
        const decoded got = decode_bytes(bytes);
        EXPECT_EQ(got.opened, open_result::not_aac);
        const std::string line = std::string("not an AAC file: it looks like ") + c.kind;
        EXPECT_NE(got.said.find(line + "\n"), std::string::npos) << got.said;
        EXPECT_EQ(got.report.end_reason, IN_END_REFUSED);
        EXPECT_EQ(std::string(got.report.message), line);
    }
}

TEST(StreamBoundaries, JunkOfAnyLengthBeforeTheFirstFrameIsSkipped) {
    const std::vector<uint8_t> clean = read_file_bytes(fixture_path("none_s44_128.aac"));
    const decoded intact = decode_bytes(clean);
    ASSERT_FALSE(intact.pcm.empty());
    std::mt19937 rng(5);
    for (size_t junk : {size_t(100), size_t(70000), size_t(300000)}) {
        SCOPED_TRACE(junk);
        std::vector<uint8_t> bytes(junk);
        for (uint8_t &b : bytes) b = uint8_t(rng());
        bytes[junk / 2] = 0xFF; // a stray sync word among the junk
        bytes[junk / 2 + 1] = 0xF1;
        const decoded got = decode_bytes(concat(bytes, clean));
        EXPECT_EQ(got.pcm, intact.pcm);
    }
}

// A second stream of another sampling rate after the first (what `cat a.aac b.aac` makes) ends
// the stream: the first is delivered whole, and the report says where and what follows.
TEST(StreamBoundaries, AnotherSamplingRateEndsTheStream) {
    // Noise substitution draws on a generator that runs on from stream to stream, so a first
    // part that uses it is compared by its length alone.
    const struct {
        const char *first, *second;
        int rest_rate;
        bool same_samples;
    } cases[] = {
        {"none_s44_128.aac", "rate_s48_128.aac", 48000, true},
        {"rate_s48_128.aac", "none_s44_128.aac", 44100, false},
        {"rate_s12_32.aac", "none_s44_128.aac", 44100, true},
        {"none_s44_128.aac", "rate_s22_64.aac", 22050, true},
        {"none_m44_64.aac", "rate_s8_24.aac", 8000, true},
        {"none_s44_128.adts58.aac", "rate_s48_128.aac", 48000, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.first) + " + " + c.second);
        const std::vector<uint8_t> a = read_file_bytes(fixture_path(c.first));
        const std::vector<uint8_t> b = read_file_bytes(fixture_path(c.second));
        const decoded alone = decode_bytes(a);
        ASSERT_FALSE(alone.pcm.empty());
        // Repeated so the second part is far longer than the reader's window.
        std::vector<uint8_t> rest;
        for (int i = 0; i < 6; ++i) rest = concat(rest, b);
        const decoded got = decode_bytes(concat(a, rest));
        EXPECT_EQ(got.pcm.size(), alone.pcm.size());
        if (c.same_samples) {
            EXPECT_EQ(got.pcm, alone.pcm);
        }
        EXPECT_EQ(got.report.end_reason, IN_END_FORM_CHANGE);
        EXPECT_EQ(got.report.rest_sample_rate, c.rest_rate);
        EXPECT_EQ(got.report.end_offset, a.size());
        EXPECT_NE(got.said.find("another sampling rate"), std::string::npos);
    }
}
