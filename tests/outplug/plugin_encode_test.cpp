// End to end: PCM through the built plug-in's exports and the real encoder library beside it,
// checked by decoding the MP3 it writes.
#include "encoder/mp3_check.h"
#include "outplug/plugin_library.h"

#include <fstream>
#include <gtest/gtest.h>

namespace {

// Encodes generated sine waves through the loaded plug-in, then decodes the MP3s to compare their
// format, length and sound with the source, and checks that streams which cannot be written are
// refused. The plug-in member opens the library before SetUp runs, and initialisation must answer
// 2 before a stream is opened. Each accepted stream then runs open, write_all and close, with its
// output beside the source under an .mp3 name.
class PluginEncode : public ::testing::Test {
  protected:
    std::filesystem::path dir;
    plugin_library plugin{built_plugin};
    void SetUp() override {
        ASSERT_TRUE(plugin.complete()) << "build the outplug and gogo targets first";
        ASSERT_EQ(plugin.message(nullptr, nullptr, HT_MSG_INITIALISE), 2);
        dir = mp3_check::fresh_folder(
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    static wave_info format(uint16_t channels, uint16_t bits, uint32_t rate,
                            const std::string &path) {
        wave_info info{};
        info.channels = channels;
        info.bits_per_sample = bits;
        info.sample_rate = rate;
        // Only the pointer is stored, so the caller's string must outlive the wave_info; the tests
        // keep each path in a named variable.
        info.file_name = path.c_str();
        return info;
    }
    // Writes the bytes in host buffers of varying sizes; answers the write that failed, or -1.
    int write_all(const std::vector<uint8_t> &bytes) {
        // After the 777-byte write 10777 bytes have been sent, one past a whole 4-byte frame of
        // 16-bit stereo, so the plug-in has to join frames split across writes.
        const size_t sizes[] = {10000, 777, 40960, 1, 4608, 32768};
        size_t at = 0;
        for (int i = 0; at < bytes.size(); ++i) {
            size_t n = std::min(sizes[i % 6], bytes.size() - at);
            if (plugin.write(bytes.data() + at, int32_t(n)) != 1) return i;
            at += n;
        }
        return -1;
    }
};

TEST_F(PluginEncode, WritesAnMp3OfExactlyTheSourcesLengthCloseToTheSource) {
    struct encode_case {
        uint16_t channels, bits;
        double seconds;
    };
    for (const encode_case &c : {encode_case{2, 16, 3.0}, encode_case{1, 16, 1.5},
                                 encode_case{2, 8, 1.5}, encode_case{1, 8, 1.0}}) {
        SCOPED_TRACE(std::to_string(c.channels) + " channels, " + std::to_string(c.bits) + " bits");
        std::string source = (dir / "sine.aac").string();
        wave_info info = format(c.channels, c.bits, 44100, source);
        ASSERT_EQ(plugin.open(&info), 1);
        std::vector<int16_t> pcm = mp3_check::make_sine(44100, c.channels, c.seconds, 0.5);
        EXPECT_EQ(write_all(mp3_check::to_bytes(pcm, c.bits)), -1);
        size_t frames = pcm.size() / c.channels;
        EXPECT_EQ(plugin.position(), int32_t(frames));
        plugin.close();

        mp3_check::decoded d = mp3_check::decode_mp3((dir / "sine.mp3").string());
        ASSERT_TRUE(d.ok);
        EXPECT_EQ(d.sample_rate, 44100);
        EXPECT_EQ(d.channels, c.channels);
        // Three seconds make 132300 frames, no multiple of the 1152 an MP3 frame holds, so
        // equality needs the encoder's delay and padding left out.
        EXPECT_EQ(d.frames(), frames);
        // The 8-bit cases compare with samples already reduced to 8 bits, so that rounding is not
        // counted as encoding noise.
        std::vector<int16_t> ref = c.bits == 8 ? mp3_check::as_8bit(pcm) : pcm;
        EXPECT_GT(mp3_check::snr_db(ref, d.pcm, c.channels, 0), 30.0);
    }
}

TEST_F(PluginEncode, FailsCleanlyOnAnUnwritableFolderAFullDiskOrAnMp3Source) {
    std::vector<uint8_t> bytes = mp3_check::to_bytes(mp3_check::make_sine(44100, 2, 2.0, 0.5), 16);

    std::string unwritable = (dir / "missing" / "x.aac").string();
    wave_info info = format(2, 16, 44100, unwritable);
    EXPECT_EQ(plugin.open(&info), 0);
    EXPECT_EQ(plugin.write(bytes.data(), 10000), 0);
    EXPECT_EQ(plugin.position(), 0);
    plugin.close();

    // /dev/full opens normally but fails writes for lack of space, so open succeeds and the error
    // must surface in write_all.
    std::filesystem::create_symlink("/dev/full", dir / "full.mp3");
    std::string full = (dir / "full.aac").string();
    info = format(2, 16, 44100, full);
    ASSERT_EQ(plugin.open(&info), 1);
    EXPECT_GE(write_all(bytes), 0) << "a write to a full disk must fail";
    plugin.close();
    EXPECT_EQ(plugin.write(bytes.data(), 10000), 0);

    // The source itself is never the output.
    std::string song = (dir / "song.MP3").string();
    // The temporary stream closes at the end of the statement, so the text is in the file before
    // open; reading it back shows the file was not truncated.
    std::ofstream(song) << "keep";
    info = format(2, 16, 44100, song);
    EXPECT_EQ(plugin.open(&info), 0);
    std::string kept;
    std::ifstream(song) >> kept;
    EXPECT_EQ(kept, "keep");

    // The plug-in still works afterwards.
    std::string fine = (dir / "fine.aac").string();
    info = format(2, 16, 44100, fine);
    ASSERT_EQ(plugin.open(&info), 1);
    EXPECT_EQ(write_all(bytes), -1);
    plugin.close();
    EXPECT_TRUE(mp3_check::decode_mp3((dir / "fine.mp3").string()).ok);
}

} // namespace
