// Every committed stream against its reference decode: the same length, and either a close
// match or, where noise substitution makes random noise, the same energy block by block.
#include <gtest/gtest.h>

#include "fixtures.h"

namespace {

class FixtureDecode : public testing::TestWithParam<fixture> {};

std::string fixture_name(const testing::TestParamInfo<fixture> &info) {
    std::string n = info.param.file;
    for (char &c : n)
        if (!isalnum(static_cast<unsigned char>(c))) c = '_';
    return n;
}

} // namespace

TEST_P(FixtureDecode, MatchesReference) {
    const fixture &f = GetParam();
    testing::internal::CaptureStdout();
    const decoded_stream ours = decode_file(fixture_path(f.file));
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(ours.opened);
    const std::vector<int16_t> ref = read_reference(f.reference);
    ASSERT_FALSE(ref.empty());
    EXPECT_EQ(ours.pcm.size(), ref.size()) << "frames " << ours.pcm.size() / 2048;
    if (f.form != "raw") {
        EXPECT_EQ(ours.sample_rate, f.sample_rate);
    }
    const comparison c = compare_pcm(ours.pcm, ref);
    RecordProperty("snr_db", std::to_string(c.snr_db));
    RecordProperty("max_diff", std::to_string(c.max_diff));
    if (f.has("ltp")) {
        // ffmpeg's encoder predicts only the right channel of these streams (the second channel
        // of a common-window pair, from that channel's own ltp_data), often with lags below one
        // frame, after eight-short frames: the channel that shows whether the prediction reads
        // the right delayed samples. Measured: left 99.1 to 100.6 dB, right 96.6 to 99.5 dB,
        // largest difference 1 on both.
        const comparison left = compare_pcm(ours.pcm, ref, 0, 2);
        const comparison right = compare_pcm(ours.pcm, ref, 1, 2);
        EXPECT_GE(left.snr_db, 95.0);
        EXPECT_LE(left.max_diff, 1);
        EXPECT_GE(right.snr_db, 95.0);
        EXPECT_LE(right.max_diff, 1);
        return;
    }
    if (f.has("pns")) {
        const double share = energy_match(ours.pcm, ref, 1.0);
        std::printf("[pns] %s: %.1f%% of blocks within 1 dB\n", f.file.c_str(), 100 * share);
        EXPECT_GE(share, 0.95) << "SNR " << c.snr_db;
        return;
    }
    EXPECT_GE(c.snr_db, 80.0);
    EXPECT_LE(c.max_diff, 4);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, FixtureDecode, testing::ValuesIn(load_manifest()), fixture_name);

namespace {

class MultichannelDecode : public testing::TestWithParam<fixture> {};

} // namespace

// Multichannel streams against ffmpeg's decode mixed down by the same rule, and a stereo, mono,
// stereo switch against the decodes of its parts. The largest difference holds everywhere, so a
// part lost to silence fails.
TEST_P(MultichannelDecode, MatchesMixedDownReference) {
    const fixture &f = GetParam();
    testing::internal::CaptureStdout();
    const decoded_stream ours = decode_file(fixture_path(f.file));
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(ours.opened);
    const std::vector<int16_t> ref = read_reference(f.reference);
    ASSERT_FALSE(ref.empty());
    EXPECT_EQ(ours.pcm.size(), ref.size()) << "frames " << ours.pcm.size() / 2048;
    EXPECT_EQ(ours.sample_rate, f.sample_rate);
    const comparison c = compare_pcm(ours.pcm, ref);
    RecordProperty("snr_db", std::to_string(c.snr_db));
    RecordProperty("max_diff", std::to_string(c.max_diff));
    EXPECT_GE(c.snr_db, 80.0) << f.layout;
    EXPECT_LE(c.max_diff, 4) << f.layout;
}

INSTANTIATE_TEST_SUITE_P(Multichannel, MultichannelDecode,
                         testing::ValuesIn(load_manifest("multichannel.tsv")), fixture_name);
