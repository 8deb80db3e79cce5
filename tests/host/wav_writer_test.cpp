// The WAV writer: the header forms (plain, with room kept for 64-bit sizes, RF64), the samples
// intact in each, and nothing left under the final name until the file is complete.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sndfile.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "host/wav_writer.h"

namespace {

// The process id keeps test runs at the same time from using each other's files.
std::string scratch(const std::string &name) {
    return "/tmp/wav_writer_test." + std::to_string(::getpid()) + "." + name;
}

bool exists(const std::string &path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

std::string head(const std::string &path, size_t n) {
    std::ifstream in(path, std::ios::binary);
    std::string s(n, '\0');
    in.read(s.data(), std::streamsize(n));
    // A file shorter than n gives only the bytes it has, so comparing it with a magic fails
    // cleanly.
    return s.substr(0, size_t(in.gcount()));
}

std::vector<int16_t> ramp(size_t count) {
    std::vector<int16_t> v(count);
    // Steps of 37 from -32768 that wrap at 65536. As 37 is odd, no value repeats within 65536
    // samples, so samples that were shifted, lost or swapped show up in the comparison.
    for (size_t i = 0; i < count; ++i) v[i] = int16_t(i * 37 % 65536 - 32768);
    return v;
}

} // namespace

TEST(WavWriter, HeaderFormsKeepEverySample) {
    struct form_case {
        const char *name;
        uint64_t riff_limit, expected_bytes;
        size_t samples;
        const char *magic;
        long header_bytes;
        int sndfile_format;
    };
    // The 80-byte header is the plain 44 plus 36 for a ds64 chunk (8 of chunk header, 28 of
    // content). Room is kept when the expected size comes near the limit: 80000 against 100000
    // keeps it, although only 8000 bytes arrive. With 100 expected but 16000 written against a
    // limit of 10000, no room was foreseen and the samples must move. The last row moves 1400000
    // bytes, more than 1048576.
    const form_case cases[] = {
        {"plain", 0xffffffffu, 4000, 4000, "RIFF", 44, SF_FORMAT_WAV},
        {"room kept, not needed", 100000, 80000, 4000, "RIFF", 80, SF_FORMAT_WAV},
        {"room kept and used", 10000, 8000, 8000, "RF64", 80, SF_FORMAT_RF64},
        {"longer than expected", 10000, 100, 8000, "RF64", 80, SF_FORMAT_RF64},
        {"data moved past a 1 MiB buffer", 1000, 100, 700000, "RF64", 80, SF_FORMAT_RF64},
    };
    for (const form_case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = scratch("forms.wav");
        // A file left by an earlier run would make the check for the final name fail.
        std::remove(path.c_str());
        const std::vector<int16_t> pcm = ramp(c.samples);
        wav_writer w(c.riff_limit);
        ASSERT_TRUE(w.open(path, 2, 44100, c.expected_bytes));
        // The count is in samples, not stereo frames; two calls show that the second carries on
        // where the first ended.
        ASSERT_TRUE(w.write(pcm.data(), pcm.size() / 2));
        EXPECT_FALSE(exists(path)) << "the final name appears only when the file is complete";
        ASSERT_TRUE(w.write(pcm.data() + pcm.size() / 2, pcm.size() - pcm.size() / 2));
        ASSERT_TRUE(w.finish());
        EXPECT_EQ(head(path, 4), c.magic);
        struct stat st;
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_EQ(long(st.st_size), c.header_bytes + long(c.samples) * 2);

        // libsndfile wants the info zeroed before a file is opened for reading.
        SF_INFO info{};
        SNDFILE *f = sf_open(path.c_str(), SFM_READ, &info);
        ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
        EXPECT_EQ(info.format & SF_FORMAT_TYPEMASK, c.sndfile_format);
        EXPECT_EQ(info.channels, 2);
        EXPECT_EQ(info.samplerate, 44100);
        ASSERT_EQ(info.frames, sf_count_t(c.samples / 2));
        std::vector<int16_t> back(c.samples);
        EXPECT_EQ(sf_read_short(f, back.data(), sf_count_t(back.size())), sf_count_t(c.samples));
        sf_close(f);
        EXPECT_EQ(back, pcm);
        std::remove(path.c_str());
    }
}

TEST(WavWriter, NothingLeftBehindOnFailure) {
    const std::string path = scratch("gone.wav");
    std::remove(path.c_str());
    {
        // The block ends the writer's life before the files are looked for below.
        wav_writer w;
        ASSERT_TRUE(w.open(path, 1, 8000, 0));
        const std::vector<int16_t> pcm = ramp(100);
        ASSERT_TRUE(w.write(pcm.data(), pcm.size()));
        w.discard();
    }
    {
        wav_writer w; // never finished: its destructor removes the temporary file
        ASSERT_TRUE(w.open(path, 1, 8000, 0));
    }
    EXPECT_FALSE(exists(path));
    EXPECT_FALSE(exists(path + "." + std::to_string(::getpid()) + ".part"));
    wav_writer w;
    EXPECT_FALSE(w.open("/nonexistent-folder/x.wav", 2, 44100, 0));
    // A device is written directly; a full one fails.
    const std::vector<int16_t> pcm = ramp(1 << 16);
    // The full device may accept buffered data and report the error late, so the test asks only
    // that one of the three steps fails.
    EXPECT_FALSE(w.open("/dev/full", 2, 44100, 0) && w.write(pcm.data(), pcm.size()) && w.finish());
}
