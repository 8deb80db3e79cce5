// LOAS streams beyond the fixtures: what is refused at open (and the line that says so), streams
// joined one after the other (a new layout is followed, a new rate ends the stream), a start
// inside an element and a damaged sync word.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "bit_writer.h"
#include "fixtures.h"

namespace {

struct loas_decode {
    open_result opened = open_result::cannot_open;
    std::string message;
    size_t samples = 0; // per channel
    in_stream_report report{};
};

loas_decode decode_bytes(const std::vector<uint8_t> &bytes) {
    loas_decode out;
    auto d = std::make_unique<decoder>();
    out.opened = decoder_open_memory(*d, bytes.data(), bytes.size());
    out.message = d->report.message;
    if (out.opened != open_result::ok) return out;
    int16_t frame[2 * MAX_FRAME_SAMPLES];
    while (decode_frame(*d, frame) > 0) out.samples += size_t(d->stream.out_count);
    out.report = d->report;
    decoder_close(*d);
    return out;
}

std::vector<uint8_t> ts_file(const std::string &name) {
    return read_file_bytes(fixture_path("ts/" + name));
}

// A LOAS element holding a StreamMuxConfig of the given shape and one empty payload.
struct mux_shape {
    int version = 0, version_a = 0, programs = 1, layers = 1, frame_length_type = 0;
};

std::vector<uint8_t> element(const mux_shape &m) {
    bit_writer w;
    w.put(0, 1); // useSameStreamMux
    w.put(uint32_t(m.version), 1);
    if (m.version == 1) w.put(uint32_t(m.version_a), 1);
    if (m.version == 1) w.put(0, 2), w.put(0xFF, 8); // taraBufferFullness
    w.put(1, 1);                                     // allStreamsSameTimeFraming
    w.put(0, 6);                                     // numSubFrames
    w.put(uint32_t(m.programs - 1), 4);
    w.put(uint32_t(m.layers - 1), 3);
    if (m.version == 1) w.put(0, 2), w.put(16, 8); // ascLen
    w.put_bits("00010 0100 0010 0 0 0");           // LC, 44100 Hz, stereo, GASpecificConfig
    w.put(uint32_t(m.frame_length_type), 3);
    w.put(0xFF, 8); // latmBufferFullness
    w.put(0, 1);    // otherDataPresent
    w.put(0, 1);    // crcCheckPresent
    w.put(0, 8);    // an empty payload
    w.align();
    std::vector<uint8_t> out(3 + w.bytes.size());
    out[0] = 0x56;
    out[1] = uint8_t(0xE0 | (w.bytes.size() >> 8));
    out[2] = uint8_t(w.bytes.size() & 0xFF);
    std::copy(w.bytes.begin(), w.bytes.end(), out.begin() + 3);
    return out;
}

std::vector<uint8_t> stream_of(const mux_shape &m, int elements) {
    std::vector<uint8_t> out;
    for (int i = 0; i < elements; ++i) {
        const std::vector<uint8_t> e = element(m);
        out.insert(out.end(), e.begin(), e.end());
    }
    return out;
}

} // namespace

TEST(Loas, StreamsOfAnotherShapeAreRefusedWithWhatTheyHold) {
    struct refusal {
        mux_shape shape;
        const char *line;
    };
    const refusal cases[] = {
        {{0, 0, 2, 1, 0},
         "LOAS stream of 2 programs and 1 layer: only one program of one layer is decoded"},
        {{0, 0, 1, 3, 0},
         "LOAS stream of 1 program and 3 layers: only one program of one layer is decoded"},
        {{1, 0, 1, 1, 1},
         "LOAS stream of frameLengthType 1 (frames of fixed or coded length): only frames with "
         "payload length info are decoded"},
        {{1, 1, 1, 1, 0}, "LOAS stream of audioMuxVersionA 1: not decoded"},
    };
    for (const refusal &c : cases) {
        SCOPED_TRACE(c.line);
        const loas_decode r = decode_bytes(stream_of(c.shape, 4));
        EXPECT_EQ(r.opened, open_result::not_aac);
        EXPECT_EQ(r.message, c.line);
    }
    // The same elements in the decoded shape open, in both versions.
    for (int version : {0, 1}) {
        mux_shape m;
        m.version = version;
        const loas_decode r = decode_bytes(stream_of(m, 4));
        EXPECT_EQ(r.opened, open_result::ok) << r.message;
        EXPECT_STREQ(r.report.form, "LOAS");
    }
}

// Stereo then mono at the same rate: the new layout is followed to the end. Stereo at 44.1 kHz
// then HE-AAC v2 at a 22.05 kHz core: the stream ends where the other rate begins.
TEST(Loas, JoinedStreamsFollowALayoutAndEndAtAnotherRate) {
    const std::vector<uint8_t> stereo = ts_file("ms_s44_128.loas");
    const std::vector<uint8_t> mono = ts_file("none_m44_64.loas");
    const std::vector<uint8_t> he = ts_file("he2_stereo44_32k_loas.loas");
    const size_t stereo_samples = decode_bytes(stereo).samples;
    const size_t mono_samples = decode_bytes(mono).samples;
    ASSERT_GT(stereo_samples, 0u);

    std::vector<uint8_t> both = stereo;
    both.insert(both.end(), mono.begin(), mono.end());
    const loas_decode followed = decode_bytes(both);
    EXPECT_EQ(followed.samples, stereo_samples + mono_samples);
    EXPECT_EQ(followed.report.end_reason, IN_END_NONE);
    EXPECT_EQ(followed.report.blocks_concealed, 0u);

    std::vector<uint8_t> rates = stereo;
    rates.insert(rates.end(), he.begin(), he.end());
    const loas_decode ended = decode_bytes(rates);
    EXPECT_EQ(ended.samples, stereo_samples);
    EXPECT_EQ(ended.report.end_reason, IN_END_FORM_CHANGE);
    EXPECT_EQ(ended.report.rest_sample_rate, 22050);
    EXPECT_EQ(ended.report.end_offset, stereo.size());
}

// A recording that starts inside an element finds the next one; a damaged sync word costs its
// element's frame, as silence in its place.
TEST(Loas, ResynchronisesOnSyncWordAndLength) {
    const std::vector<uint8_t> whole = ts_file("ms_s44_128.loas");
    const loas_decode full = decode_bytes(whole);
    const std::vector<uint8_t> cut(whole.begin() + 100, whole.end());
    const loas_decode late = decode_bytes(cut);
    ASSERT_EQ(late.opened, open_result::ok) << late.message;
    EXPECT_LT(late.samples, full.samples);
    EXPECT_GE(late.samples + 4 * 1024, full.samples);
    EXPECT_EQ(late.report.blocks_concealed, 0u);

    std::vector<uint8_t> damaged = whole;
    size_t at = 0;
    for (int i = 0; i < 40; ++i) at += 3 + (size_t(damaged[at + 1] & 0x1F) << 8 | damaged[at + 2]);
    damaged[at] = 0x00; // the 41st element's sync word
    const loas_decode hit = decode_bytes(damaged);
    EXPECT_EQ(hit.samples, full.samples);
    EXPECT_EQ(hit.report.blocks_concealed, 1u);
    EXPECT_EQ(hit.report.first_concealed_block, 40u);
}
