// Decoders share nothing that changes: the noise generator and the transforms' work areas belong
// to each decoder, so decoders on different threads, and a decoder that opened other streams
// before, decode a stream as a fresh decoder alone does.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "fixtures.h"

namespace {

std::vector<decoded_stream> decode_all(const std::vector<std::string> &paths) {
    std::vector<decoded_stream> out;
    for (const std::string &p : paths) out.push_back(decode_file(p));
    return out;
}

} // namespace

// Every fixture on one thread and the same in the opposite order on another, at once: streams
// with noise bands, prediction, short windows and several channels meet streams of other kinds.
TEST(DecoderInstances, TwoThreadsDecodeAsEachAlone) {
    std::vector<std::string> forward, backward;
    for (const fixture &f : load_manifest()) forward.push_back(fixture_path(f.file));
    for (const fixture &f : load_manifest("multichannel.tsv"))
        forward.push_back(fixture_path(f.file));
    backward.assign(forward.rbegin(), forward.rend());

    testing::internal::CaptureStdout();
    const std::vector<decoded_stream> alone = decode_all(forward);
    std::vector<decoded_stream> a, b;
    std::thread ta([&] { a = decode_all(forward); });
    std::thread tb([&] { b = decode_all(backward); });
    ta.join();
    tb.join();
    testing::internal::GetCapturedStdout();

    const size_t n = forward.size();
    ASSERT_EQ(a.size(), n);
    ASSERT_EQ(b.size(), n);
    for (size_t i = 0; i < n; ++i) {
        SCOPED_TRACE(forward[i]);
        ASSERT_TRUE(alone[i].opened);
        EXPECT_TRUE(a[i].pcm == alone[i].pcm) << "first thread";
        EXPECT_TRUE(b[n - 1 - i].pcm == alone[i].pcm) << "second thread";
    }
}

// A decoder that decoded a stream with noise bands first decodes the next stream as a fresh one.
TEST(DecoderInstances, ReopenedDecoderStartsAfresh) {
    const std::string noisy = fixture_path("main_s44_64_noise.aac");
    const std::string next = fixture_path("pns_s44_64.aac");
    testing::internal::CaptureStdout();
    const decoded_stream fresh = decode_file(next);
    auto d = std::make_unique<decoder>();
    *d = decoder{};
    int16_t frame[2 * MAX_FRAME_SAMPLES];
    std::vector<int16_t> pcm;
    for (const std::string &path : {noisy, next}) {
        ASSERT_EQ(decoder_open(*d, path.c_str()), open_result::ok) << path;
        pcm.clear();
        while (decode_frame(*d, frame) > 0)
            pcm.insert(pcm.end(), frame + 2 * d->stream.out_first,
                       frame + 2 * (d->stream.out_first + d->stream.out_count));
        decoder_close(*d);
    }
    testing::internal::GetCapturedStdout();
    ASSERT_FALSE(pcm.empty());
    EXPECT_TRUE(pcm == fresh.pcm);
}
