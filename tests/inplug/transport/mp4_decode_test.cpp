// MP4 files decoded whole: each AAC file against our decode of the ADTS stream it was made from
// (the same blocks, so the same samples, cut to the track's gapless length) and against ffmpeg's
// reference of that stream on the common part; the exact length; the same through the plug-in's
// exports, whose partial first and last frames are delivered by byte count.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "inplug_library.h"
#include "mp4_files.h"
#include "tools/noise_substitution.h"

namespace {

std::vector<mp4_fixture> aac_fixtures() {
    std::vector<mp4_fixture> out;
    for (const mp4_fixture &f : load_mp4_manifest())
        if (f.holds == "aac") out.push_back(f);
    return out;
}

const fixture *source_fixture(const std::vector<fixture> &all, const std::string &file) {
    for (const fixture &f : all)
        if (f.file == file) return &f;
    return nullptr;
}

struct mp4_decode {
    decoded_stream stream;
    uint64_t skip = 0, length = 0;
    char container[128] = {};
};

mp4_decode decode_mp4(const std::string &path) {
    mp4_decode out;
    auto d = std::make_unique<decoder>();
    *d = decoder{};
    if (decoder_open(*d, path.c_str()) != open_result::ok) return out;
    out.stream.opened = d->transport.mode == stream_mode::mp4;
    out.stream.sample_rate = d->info.sample_rate;
    out.skip = d->transport.mp4.reader.gapless.skip;
    out.length = d->transport.mp4.reader.gapless.length;
    std::memcpy(out.container, d->report.container, sizeof out.container);
    int16_t frame[2048];
    while (decode_frame(*d, frame) > 0)
        out.stream.pcm.insert(out.stream.pcm.end(), frame + 2 * d->stream.out_first,
                              frame + 2 * (d->stream.out_first + d->stream.out_count));
    decoder_close(*d);
    return out;
}

class Mp4Decode : public testing::TestWithParam<mp4_fixture> {};

std::string param_name(const testing::TestParamInfo<mp4_fixture> &info) {
    std::string n = info.param.file;
    for (char &c : n)
        if (!isalnum(static_cast<unsigned char>(c))) c = '_';
    return n;
}

} // namespace

TEST_P(Mp4Decode, SamplesOfItsSourceCutToTheGaplessLength) {
    const mp4_fixture &f = GetParam();
    const std::vector<fixture> sources = load_manifest();
    const fixture *src = source_fixture(sources, f.source);
    ASSERT_NE(src, nullptr) << f.source;

    testing::internal::CaptureStdout();
    // Noise substitution draws on the process's generator: both decodes start from one state.
    const noise_generator saved = process_noise_generator();
    const decoded_stream adts = decode_file(fixture_path(f.source));
    process_noise_generator() = saved;
    const mp4_decode mp4 = decode_mp4(mp4_fixture_path(f.file));
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(mp4.stream.opened);
    EXPECT_EQ(mp4.stream.sample_rate, f.sample_rate);
    EXPECT_EQ(mp4.skip, f.skip);
    EXPECT_EQ(mp4.length, f.length);
    ASSERT_EQ(mp4.stream.pcm.size(), 2 * f.length);
    EXPECT_NE(std::strstr(mp4.container, std::to_string(f.length).c_str()), nullptr)
        << mp4.container;

    ASSERT_GE(adts.pcm.size(), 2 * (f.skip + f.length));
    const std::vector<int16_t> own(adts.pcm.begin() + long(2 * f.skip),
                                   adts.pcm.begin() + long(2 * (f.skip + f.length)));
    EXPECT_TRUE(own == mp4.stream.pcm) << "differs from the decode of " << f.source;

    const std::vector<int16_t> ref_all = read_reference(src->reference);
    ASSERT_GE(ref_all.size(), 2 * (f.skip + f.length));
    const std::vector<int16_t> ref(ref_all.begin() + long(2 * f.skip),
                                   ref_all.begin() + long(2 * (f.skip + f.length)));
    const comparison c = compare_pcm(mp4.stream.pcm, ref);
    std::printf("[mp4] %s: SNR %.1f dB, max diff %d, %llu samples\n", f.file.c_str(), c.snr_db,
                c.max_diff, static_cast<unsigned long long>(f.length));
    if (src->has("pns")) {
        // Noise substitution makes its own noise: the energy matches block by block.
        EXPECT_GE(energy_match(mp4.stream.pcm, ref, 1.0), 0.95);
        return;
    }
    EXPECT_GE(c.snr_db, 80.0);
    EXPECT_LE(c.max_diff, 1);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, Mp4Decode, testing::ValuesIn(aac_fixtures()), param_name);

// Through the exports, into an aligned buffer (frames written straight into it) and a misaligned
// one (frames copied): the same bytes, exactly the track's length. (Streams without noise
// substitution: the plug-in's noise generator goes on from stream to stream.)
TEST(Mp4Exports, DeliversExactlyTheGaplessLength) {
    inplug_library lib;
    ASSERT_TRUE(lib.complete());
    for (const char *name : {"none_s44_128.m4a", "none_m44_64.gst.mov"}) {
        const std::string path = mp4_fixture_path(name);
        testing::internal::CaptureStdout();
        const mp4_decode core = decode_mp4(path);
        std::vector<uint8_t> taken[2];
        for (int misaligned = 0; misaligned < 2; ++misaligned) {
            ASSERT_EQ(lib.open(path.c_str()), 1) << name;
            alignas(16) static uint8_t buf[32768 + 16];
            for (int call = 0; call < 100000; ++call) {
                uint32_t bytes = 0;
                const int32_t ended = lib.get(buf + misaligned, &bytes);
                ASSERT_LE(bytes, 32768u);
                taken[misaligned].insert(taken[misaligned].end(), buf + misaligned,
                                         buf + misaligned + bytes);
                if (ended) break;
            }
            lib.close();
        }
        testing::internal::GetCapturedStdout();
        std::vector<uint8_t> expected(core.stream.pcm.size() * 2);
        std::memcpy(expected.data(), core.stream.pcm.data(), expected.size());
        EXPECT_EQ(taken[0].size(), core.length * 4) << name;
        EXPECT_TRUE(taken[0] == expected) << name;
        EXPECT_TRUE(taken[1] == expected) << name;
    }
}
