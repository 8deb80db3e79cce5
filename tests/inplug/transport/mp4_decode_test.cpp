// MP4 files decoded whole: each AAC file against our decode of the ADTS stream it was made from
// (the same blocks, so the same samples, cut to the track's gapless length) and against ffmpeg's
// reference of that stream on the common part; the exact length; the same through the plug-in's
// exports, whose partial first and last frames are delivered by byte count.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>

#include <unistd.h>

#include "inplug_library.h"
#include "mp4_files.h"
#include "process_usage.h"

namespace {

// Files of this process's own in the temporary folder: the cases run as parallel processes, and
// other checkouts' runs may share the machine.
std::string scratch_path(const std::string &name) {
    return "/tmp/mp4_decode_test." + std::to_string(getpid()) + "." + name;
}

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
    int32_t bit_rate = 0, esds_bit_rate = 0, length_ms = 0;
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
    out.bit_rate = d->info.bit_rate;
    out.esds_bit_rate = int32_t(d->transport.mp4.reader.avg_bit_rate);
    out.length_ms = d->info.length_ms;
    std::memcpy(out.container, d->report.container, sizeof out.container);
    int16_t frame[2 * MAX_FRAME_SAMPLES];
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
    std::vector<fixture> sources = load_manifest();
    for (const fixture &m : load_manifest("multichannel.tsv")) sources.push_back(m);
    const fixture *src = source_fixture(sources, f.source);
    ASSERT_NE(src, nullptr) << f.source;

    testing::internal::CaptureStdout();
    const decoded_stream adts = decode_file(fixture_path(f.source));
    const mp4_decode mp4 = decode_mp4(mp4_fixture_path(f.file));
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(mp4.stream.opened);
    EXPECT_EQ(mp4.stream.sample_rate, f.sample_rate);
    EXPECT_EQ(mp4.skip, f.skip);
    EXPECT_EQ(mp4.length, f.length);
    ASSERT_EQ(mp4.stream.pcm.size(), 2 * f.length);
    EXPECT_NE(std::strstr(mp4.container, std::to_string(f.length).c_str()), nullptr)
        << mp4.container;
    EXPECT_EQ(mp4.length_ms, int32_t(f.length * 1000 / uint64_t(f.sample_rate)));
    // The esds's average bit rate, or the file's size over its length when it has none.
    if (mp4.esds_bit_rate > 0)
        EXPECT_EQ(mp4.bit_rate, mp4.esds_bit_rate);
    else
        EXPECT_GT(mp4.bit_rate, 0);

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
// one (frames copied): the same bytes, exactly the track's length, a full buffer from each call
// but the last, nothing written past the bytes a call reports. (Streams without noise
// substitution: the plug-in's noise generator goes on from stream to stream.)
TEST(Mp4Exports, DeliversExactlyTheGaplessLength) {
    inplug_library lib;
    ASSERT_TRUE(lib.complete());
    // An edit that starts inside a block (at sample 1500) cuts the first frame delivered.
    bytes odd = read_file(mp4_fixture_path("none_s44_128.m4a"));
    const std::vector<box_at> elst = box_path(odd, {"moov", "trak", "edts", "elst"});
    ASSERT_FALSE(elst.empty());
    ASSERT_EQ(be32_at(odd, elst.back().start + 20), 1024u); // the first entry's media_time
    put_be32(odd, elst.back().start + 20, 1500);
    const std::string odd_path = scratch_path("odd_start.m4a");
    std::ofstream(odd_path, std::ios::binary)
        .write(reinterpret_cast<const char *>(odd.data()), long(odd.size()));
    {
        testing::internal::CaptureStdout();
        const decoded_stream adts = decode_file(fixture_path("none_s44_128.aac"));
        const mp4_decode cut = decode_mp4(odd_path);
        testing::internal::GetCapturedStdout();
        ASSERT_EQ(cut.skip, 1500u);
        ASSERT_GE(adts.pcm.size(), 2 * (cut.skip + cut.length));
        EXPECT_TRUE(
            std::equal(cut.stream.pcm.begin(), cut.stream.pcm.end(), adts.pcm.begin() + 2 * 1500));
        EXPECT_EQ(cut.stream.pcm.size(), 2 * cut.length);
    }
    for (const std::string &path : {mp4_fixture_path("none_s44_128.m4a"),
                                    mp4_fixture_path("none_m44_64.gst.mov"), odd_path}) {
        const char *name = path.c_str();
        testing::internal::CaptureStdout();
        const mp4_decode core = decode_mp4(path);
        std::vector<uint8_t> taken[2];
        for (int misaligned = 0; misaligned < 2; ++misaligned) {
            ASSERT_EQ(lib.open(path.c_str()), 1) << name;
            alignas(16) static uint8_t buf[32768 + 64];
            for (int call = 0; call < 100000; ++call) {
                uint32_t bytes = 0;
                std::memset(buf, 0xA5, sizeof buf);
                const int32_t ended = lib.get(buf + misaligned, &bytes);
                // Nothing written past the bytes reported, not even by a cut frame.
                ASSERT_TRUE(std::all_of(buf + misaligned + bytes, buf + sizeof buf,
                                        [](uint8_t b) { return b == 0xA5; }))
                    << call << ": " << bytes;
                // A full buffer from every call but the last, however the frames are cut.
                ASSERT_TRUE(ended ? bytes <= 32768u : bytes == 32768u) << call << ": " << bytes;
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
    std::remove(odd_path.c_str());
}

namespace {

// A 20-hour MP4 file on disk: real boxes with full tables (12 MB of sample sizes), media data
// of zeros left as a hole in the file. Its blocks are not decodable (each becomes silence),
// which keeps the decode quick; what is measured is what the walk holds.
struct twenty_hour_file {
    static constexpr uint32_t samples = 3100781; // 20 h at 44.1 kHz in blocks of 1024
    static constexpr uint32_t per_chunk = 20;
    static constexpr uint32_t sample_bytes = 8;
    static constexpr uint64_t mdat_body = 40;
    std::string path;

    static uint32_t size_of(uint32_t) { return sample_bytes; }

    explicit twenty_hour_file(std::string where) : path(std::move(where)) {
        const long_track track(samples, per_chunk, mdat_body, size_of, false);
        const bytes &head = track.head, &moov = track.moov;
        const uint64_t media = track.media_bytes;
        std::FILE *f = std::fopen(path.c_str(), "wb");
        if (!f) return;
        std::fwrite(head.data(), 1, head.size(), f);
        std::fseek(f, long(mdat_body + media), SEEK_SET); // the media data stays a hole
        std::fwrite(moov.data(), 1, moov.size(), f);
        std::fclose(f);
    }
    ~twenty_hour_file() { std::remove(path.c_str()); }
};

} // namespace

TEST(Mp4Decode, TwentyHoursInTheMemoryOfAShortFile) {
    if (!resident_size_is_meaningful) GTEST_SKIP() << "resident size under AddressSanitizer";
    const twenty_hour_file file(scratch_path("20h.m4a"));
    testing::internal::CaptureStdout();
    const mp4_decode short_one = decode_mp4(mp4_fixture_path("none_s44_128.m4a"));
    ASSERT_TRUE(short_one.stream.opened);
    const long long before = resident_bytes();
    auto d = std::make_unique<decoder>();
    *d = decoder{};
    ASSERT_EQ(decoder_open(*d, file.path.c_str()), open_result::ok);
    EXPECT_EQ(d->transport.mp4.reader.gapless.length, uint64_t(twenty_hour_file::samples) * 1024);
    EXPECT_EQ(d->info.length_ms,
              int32_t(uint64_t(twenty_hour_file::samples) * 1024 * 1000 / 44100));
    int16_t frame[2 * MAX_FRAME_SAMPLES];
    uint64_t delivered = 0;
    long long peak = 0;
    while (decode_frame(*d, frame) > 0) {
        delivered += uint64_t(d->stream.out_count);
        if ((delivered & ((1u << 24) - 1)) == 0) peak = std::max(peak, resident_bytes());
    }
    peak = std::max(peak, resident_bytes());
    const uint32_t blocks = d->report.blocks_concealed + d->report.blocks_decoded;
    decoder_close(*d);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(delivered, uint64_t(twenty_hour_file::samples) * 1024);
    EXPECT_EQ(blocks, twenty_hour_file::samples);
    std::printf("[mp4] 20 hours: resident %lld KB after a short file, peak %lld KB\n",
                before / 1024, peak / 1024);
    EXPECT_LT(peak - before, 512 * 1024);
}

namespace {

struct memory_decode {
    open_result result = open_result::cannot_open;
    std::vector<int16_t> pcm;
    in_stream_report report{};
};

memory_decode decode_memory(const bytes &data) {
    memory_decode out;
    auto d = std::make_unique<decoder>();
    *d = decoder{};
    testing::internal::CaptureStdout();
    out.result = decoder_open_memory(*d, data.data(), data.size());
    if (out.result == open_result::ok) {
        int16_t frame[2 * MAX_FRAME_SAMPLES];
        while (decode_frame(*d, frame) > 0)
            out.pcm.insert(out.pcm.end(), frame + 2 * d->stream.out_first,
                           frame + 2 * (d->stream.out_first + d->stream.out_count));
    }
    out.report = d->report;
    decoder_close(*d);
    testing::internal::GetCapturedStdout();
    return out;
}

size_t find_bytes(const bytes &d, const bytes &what, size_t from = 0) {
    for (size_t at = from; at + what.size() <= d.size(); ++at)
        if (std::equal(what.begin(), what.end(), d.begin() + long(at))) return at;
    return d.size();
}

} // namespace

TEST(Mp4Decode, RefusalsSayWhatTheFileHolds) {
    std::vector<std::pair<bytes, std::string>> cases;
    for (const mp4_fixture &f : load_mp4_manifest())
        if (f.holds != "aac")
            cases.emplace_back(read_file(mp4_fixture_path(f.file)),
                               f.holds == "no audio" ? "MP4 file without an audio track"
                                                     : "MP4 audio is " + f.holds + ", not AAC");
    // frameLengthFlag set in the AudioSpecificConfig (LC, 44100 Hz, two channels).
    bytes frames960 = read_file(mp4_fixture_path("none_s44_128.m4a"));
    const std::vector<box_at> esds =
        box_path(frames960, {"moov", "trak", "mdia", "minf", "stbl", "stsd", "mp4a", "esds"});
    ASSERT_FALSE(esds.empty());
    const size_t asc = find_bytes(frames960, {0x12, 0x10}, esds.back().start);
    ASSERT_LT(asc, esds.back().end);
    frames960[asc + 1] |= 0x04;
    cases.emplace_back(frames960,
                       "MP4 audio: 960-sample frames (frameLengthFlag 1) are not decoded");
    for (const auto &[data, line] : cases) {
        const memory_decode m = decode_memory(data);
        EXPECT_EQ(m.result, open_result::not_aac) << line;
        EXPECT_EQ(m.report.end_reason, IN_END_REFUSED) << line;
        EXPECT_STREQ(m.report.message, line.c_str());
    }
    // SSR (object type 3) in MP4: refused as in every form, gain control not being decoded.
    bytes ssr = read_file(mp4_fixture_path("none_s44_128.m4a"));
    ASSERT_TRUE(set_esds(ssr, 0x40, {0x1A, 0x10}));
    const memory_decode m = decode_memory(ssr);
    EXPECT_EQ(m.result, open_result::unsupported);
    EXPECT_EQ(m.report.end_reason, IN_END_REFUSED);
    EXPECT_STREQ(m.report.message, "Gain control not implemented");
}

TEST(Mp4Decode, DamagedSampleIsSilenceAndATableOutsideTheFileEndsTheStream) {
    const bytes good = read_file(mp4_fixture_path("none_s44_128.m4a"));
    const memory_decode whole = decode_memory(good);
    ASSERT_EQ(whole.pcm.size(), 2u * 88200);

    // Block 40 of the source, found in the file, made a run of coupling elements (not decoded):
    // the length stays, the block is concealed and the samples before it are unchanged.
    const std::vector<bytes> blocks = adts_blocks(read_file(fixture_path("none_s44_128.aac")));
    bytes damaged = good;
    const size_t at = find_bytes(damaged, blocks[40]);
    ASSERT_LT(at, damaged.size());
    std::fill(damaged.begin() + long(at), damaged.begin() + long(at + blocks[40].size()), 0x40);
    const memory_decode hit = decode_memory(damaged);
    EXPECT_EQ(hit.pcm.size(), whole.pcm.size());
    EXPECT_GE(hit.report.blocks_concealed, 1u);
    EXPECT_EQ(hit.report.first_concealed_block, 40u);
    const size_t kept = 2 * (39 * 1024 - 1024); // the edit list skips the first block
    EXPECT_TRUE(std::equal(hit.pcm.begin(), hit.pcm.begin() + long(kept), whole.pcm.begin()));

    // Sample 50's size runs past the end of the file: the stream ends after sample 49.
    bytes cut = good;
    const std::vector<box_at> stsz =
        box_path(cut, {"moov", "trak", "mdia", "minf", "stbl", "stsz"});
    ASSERT_FALSE(stsz.empty());
    put_be32(cut, stsz.back().start + 20 + 4 * 50, 0x7FFFFFFF);
    const memory_decode ended = decode_memory(cut);
    EXPECT_EQ(ended.pcm.size(), 2u * (50 * 1024 - 1024));
    EXPECT_EQ(ended.report.blocks_concealed, 0u);
    EXPECT_EQ(ended.report.end_reason, IN_END_CUT_SHORT);
    EXPECT_EQ(whole.report.end_reason, IN_END_NONE);
    EXPECT_TRUE(std::equal(ended.pcm.begin(), ended.pcm.end(), whole.pcm.begin()));
}

TEST(Mp4Decode, HeAacSignalledWithoutSbrDataKeepsItsTiming) {
    // The fixture's configuration (LC, 44100 Hz, two channels) with SBR signalled after it by
    // the backward-compatible extension (sync 0x2B7, object type 5, 88200 Hz) but no SBR data in
    // its blocks: every frame's core goes through the QMF banks to 88200 Hz, twice the samples.
    const bytes plain = read_file(mp4_fixture_path("none_s44_128.m4a"));
    bytes he = plain;
    ASSERT_TRUE(set_esds(he, 0x40, {0x12, 0x10, 0x56, 0xE5, 0x88}));
    const memory_decode a = decode_memory(plain), b = decode_memory(he);
    ASSERT_EQ(b.result, open_result::ok);
    EXPECT_NE(std::strstr(b.report.container, "; HE-AAC (SBR), 88200 Hz output"), nullptr)
        << b.report.container;
    EXPECT_EQ(std::strstr(a.report.container, "HE-AAC"), nullptr) << a.report.container;
    EXPECT_EQ(b.pcm.size(), 2 * a.pcm.size());
    EXPECT_EQ(b.report.sbr_frames_damaged, 0u);
}

// What the AudioSpecificConfig says of SBR and parametric stereo reaches the decoder's audio
// configuration; only where it says nothing does the open read the first unit to find out.
TEST(Mp4Decode, SbrSignallingReachesTheAudioConfiguration) {
    struct signalling_case {
        const char *what;
        bytes dsi;
        extension_signalling signalling;
        bool sbr, ps;
        int32_t extension_object_type, extension_rate;
    };
    const auto implicit = extension_signalling::implicit;
    const auto hierarchical = extension_signalling::hierarchical;
    const auto compatible = extension_signalling::backward_compatible;
    const signalling_case cases[] = {
        {"LC at 44100 Hz, nothing said", {0x12, 0x10}, implicit, false, false, 0, 0},
        // Object type 5, core 22050 Hz, SBR 44100 Hz, LC core.
        {"SBR in front", {0x2B, 0x92, 0x08, 0x00}, hierarchical, true, false, OBJECT_SBR, 44100},
        // Object type 29, core 22050 Hz, SBR 44100 Hz.
        {"PS in front", {0xEB, 0x92, 0x08, 0x00}, hierarchical, true, true, OBJECT_PS, 44100},
        // LC 22050 Hz, then sync 0x2B7, object type 5, flag 1, 44100 Hz.
        {"sync extension with SBR",
         {0x13, 0x90, 0x56, 0xE5, 0xA0},
         compatible,
         true,
         false,
         OBJECT_SBR,
         44100},
        // The same with the flag 0: SBR said to be absent.
        {"sync extension without SBR",
         {0x13, 0x90, 0x56, 0xE5, 0x00},
         compatible,
         false,
         false,
         0,
         0},
    };
    const bytes plain = read_file(mp4_fixture_path("none_s44_128.m4a"));
    for (const signalling_case &c : cases) {
        SCOPED_TRACE(c.what);
        bytes file = plain;
        ASSERT_TRUE(set_esds(file, 0x40, c.dsi));
        auto d = std::make_unique<decoder>();
        *d = decoder{};
        testing::internal::CaptureStdout();
        ASSERT_EQ(decoder_open_memory(*d, file.data(), file.size()), open_result::ok);
        testing::internal::GetCapturedStdout();
        const audio_config &a = d->config;
        EXPECT_EQ(a.signalling, c.signalling);
        EXPECT_EQ(a.sbr_present, c.sbr);
        EXPECT_EQ(a.ps_present, c.ps);
        EXPECT_EQ(a.extension_object_type, c.extension_object_type);
        EXPECT_EQ(a.extension_rate, c.extension_rate);
        EXPECT_EQ(d->opening.units, c.signalling == implicit ? 1 : 0);
        decoder_close(*d);
    }
}
