// Broadcast forms against real streams (tests/fixtures/ts, made by scripts/make-ts-fixtures):
// transport streams (ADTS and LATM inside, 192-byte packets, 5.1, video beside the audio, a
// recording cut inside a packet, 25 lost packets, MP2 only, HE-AAC and HE-AAC v2) and LOAS streams
// (ffmpeg's, the same frames in audioMuxVersion 1 elements of one and two frames, the shared LC
// and HE-AAC v2 set), each decoded and compared with ffmpeg's decode of the same file.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "fixtures.h"

namespace {

struct broadcast_fixture {
    std::string file, form, reference;
    int sample_rate = 0;
    long samples = 0;
};

void PrintTo(const broadcast_fixture &f, std::ostream *os) {
    *os << f.file;
}

std::vector<broadcast_fixture> broadcast_manifest() {
    std::vector<broadcast_fixture> out;
    for (const auto &r : manifest_rows("ts/manifest.tsv", 5)) {
        broadcast_fixture f;
        f.file = r[0], f.form = r[1], f.reference = r[2];
        f.sample_rate = std::atoi(r[3].c_str());
        f.samples = std::atol(r[4].c_str());
        out.push_back(f);
    }
    return out;
}

std::vector<broadcast_fixture> with_reference() {
    std::vector<broadcast_fixture> out;
    for (const broadcast_fixture &f : broadcast_manifest())
        if (f.reference != "-") out.push_back(f);
    return out;
}

struct decode_result {
    decoded_stream stream;
    in_stream_report at_open{}; // the report as the open left it
    in_stream_report report{};
    open_result opened = open_result::cannot_open;
};

decode_result decode_with_report(const std::string &path) {
    decode_result out;
    auto d = std::make_unique<decoder>();
    out.opened = decoder_open(*d, path.c_str());
    out.report = d->report;
    out.at_open = d->report;
    if (out.opened != open_result::ok) return out;
    out.stream.opened = true;
    out.stream.sample_rate = d->info.sample_rate;
    int16_t frame[2 * MAX_FRAME_SAMPLES];
    while (decode_frame(*d, frame) > 0)
        out.stream.pcm.insert(out.stream.pcm.end(), frame + 2 * d->stream.out_first,
                              frame + 2 * (d->stream.out_first + d->stream.out_count));
    out.report = d->report;
    out.report.lost_packets = transport_lost_packets(d->transport);
    decoder_close(*d);
    return out;
}

std::string ts_path(const std::string &name) {
    return fixture_path("ts/" + name);
}

class BroadcastDecode : public testing::TestWithParam<broadcast_fixture> {};

std::string param_name(const testing::TestParamInfo<broadcast_fixture> &info) {
    std::string s = info.param.file;
    for (char &c : s)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return s;
}

} // namespace

TEST_P(BroadcastDecode, MatchesFfmpegToTheSampleCount) {
    const broadcast_fixture &f = GetParam();
    const decode_result r = decode_with_report(ts_path(f.file));
    ASSERT_EQ(r.opened, open_result::ok) << r.report.message;
    EXPECT_STREQ(r.report.form, f.form.c_str());
    EXPECT_EQ(r.stream.sample_rate, f.sample_rate);
    const std::vector<int16_t> ref = read_reference("ts/" + f.reference);
    ASSERT_EQ(long(ref.size()), 2 * f.samples);
    EXPECT_EQ(r.stream.pcm.size(), ref.size());
    const comparison c = compare_pcm(r.stream.pcm, ref);
    EXPECT_GE(c.snr_db, 70.0) << "largest difference " << c.max_diff;
    EXPECT_EQ(r.report.blocks_concealed, 0u);
    // A transport stream's length before decoding, from its time stamps: within a PES's time.
    if (f.form.rfind("MPEG-TS", 0) == 0) {
        EXPECT_EQ(r.at_open.length_kind, IN_LENGTH_ESTIMATE);
        EXPECT_NEAR(double(r.at_open.length_samples), double(f.samples), 0.1 * f.samples);
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, BroadcastDecode, testing::ValuesIn(with_reference()),
                         param_name);

TEST(BroadcastDecode, TransportStreamListsItsAudioAndTheOneDecoded) {
    const decode_result r = decode_with_report(ts_path("video.ts"));
    ASSERT_EQ(r.opened, open_result::ok);
    EXPECT_STREQ(r.report.streams, "0x101 AAC (ADTS) (decoded)");
    const decode_result m = decode_with_report(ts_path("ms_s44_128.m2ts"));
    EXPECT_STREQ(m.report.streams, "0x1100 AAC (ADTS) (decoded)");
    const decode_result two = decode_with_report(ts_path("two_audio.ts"));
    EXPECT_STREQ(two.report.streams, "0x100 MP2; 0x101 AAC (ADTS) (decoded)");
}

TEST(BroadcastDecode, Mp2OnlyTransportStreamIsRefusedAtOpen) {
    const decode_result r = decode_with_report(ts_path("mp2.ts"));
    EXPECT_EQ(r.opened, open_result::not_aac);
    EXPECT_STREQ(r.report.message, "MPEG-TS with no AAC audio (it holds MP2 audio)");
    EXPECT_EQ(r.report.end_reason, IN_END_REFUSED);
    EXPECT_STREQ(r.report.streams, "0x100 MP2");
}

// 25 audio packets dropped from 20 s of mono at 32 kbit/s (each takes the frame it cuts and the
// frames it held): the output keeps its length, the frames lost are concealed in their place and
// counted.
TEST(BroadcastDecode, LostPacketsBecomeConcealedFramesOfTheirDuration) {
    const decode_result whole = decode_with_report(ts_path("lost.ts"));
    const decode_result lost = decode_with_report(ts_path("lost25.ts"));
    ASSERT_TRUE(whole.stream.opened && lost.stream.opened);
    EXPECT_EQ(whole.report.blocks_concealed, 0u);
    EXPECT_EQ(lost.report.lost_packets, 25u);
    ASSERT_EQ(lost.stream.pcm.size(), whole.stream.pcm.size());
    const uint32_t blocks = lost.report.blocks_decoded + lost.report.blocks_concealed;
    EXPECT_EQ(size_t(blocks) * 2048, whole.stream.pcm.size());
    EXPECT_GT(lost.report.blocks_concealed, 25u);
    EXPECT_LE(lost.report.blocks_concealed * 10, blocks); // at least 90% of the audio kept
    // In time: every frame but the concealed ones and the first after each loss (which starts
    // without its predecessor's overlap) is the whole file's.
    size_t same = 0;
    const size_t frames = whole.stream.pcm.size() / 2048;
    for (size_t i = 0; i < frames; ++i) {
        const auto a = whole.stream.pcm.begin() + long(i * 2048);
        const auto b = lost.stream.pcm.begin() + long(i * 2048);
        same += compare_pcm({b, b + 2048}, {a, a + 2048}).snr_db >= 70.0;
    }
    EXPECT_GE(same + lost.report.blocks_concealed + 25, frames);
    EXPECT_GE(same * 100, frames * 85);
}

// A recording cut 1,564 bytes into the file (inside a packet, inside the first PES): the decode
// starts at the first whole frame and goes on as the whole file's.
TEST(BroadcastDecode, RecordingCutInsideAPacketStartsAtTheFirstWholeFrame) {
    const decode_result whole = decode_with_report(ts_path("ms_s44_128.ts"));
    const decode_result cut = decode_with_report(ts_path("cut.ts"));
    ASSERT_TRUE(cut.stream.opened) << cut.report.message;
    const size_t n = cut.stream.pcm.size();
    ASSERT_GT(n, whole.stream.pcm.size() * 9 / 10);
    ASSERT_EQ(n % 2048, 0u);
    const std::vector<int16_t> tail(whole.stream.pcm.end() - long(n) + 2048,
                                    whole.stream.pcm.end());
    const std::vector<int16_t> ours(cut.stream.pcm.begin() + 2048, cut.stream.pcm.end());
    EXPECT_GE(compare_pcm(ours, tail).snr_db, 90.0);
    EXPECT_EQ(cut.report.blocks_concealed, 0u);
}
