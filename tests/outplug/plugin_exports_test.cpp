// The plug-in's exports, loaded from copies of liboutplug.so with a fake encoder library beside
// them (or none).
#include "encoder/mp3_check.h"
#include "outplug/plugin_library.h"

#include <cstring>
#include <gtest/gtest.h>

namespace {

// Checks what the exports answer with the encoder library absent, lacking entries or complete.
// Every test copies the plug-in into its own folder and loads it from there, because the plug-in
// looks for the encoder library beside itself. Initialisation loads that library and finalisation
// releases it. Each plugin_library is local to its test, so it finalises and closes its handle
// before TearDown deletes the folder.
class PluginExports : public ::testing::Test {
  protected:
    std::filesystem::path dir;
    void SetUp() override {
        ASSERT_TRUE(std::filesystem::exists(built_plugin)) << "build the outplug target first";
        dir = mp3_check::fresh_folder(
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
};

TEST_F(PluginExports, AnswersTheProtocolMessages) {
    plugin_library p(plugin_copy(dir, ""));
    ASSERT_TRUE(p.complete());
    struct text_case {
        uint32_t code;
        const char *text;
    };
    for (const text_case &c : {text_case{HT_MSG_NAME, "VODA Dorudev"},
                               text_case{HT_MSG_ENCODER_DESCRIPTION, "mp3 (gogo) Encode"},
                               text_case{HT_MSG_EXTENSION, ""}}) {
        char buf[64];
        // The fill shows how much is written: for the 17-character description, 18 bytes must
        // match, terminator included, and buf[18] must still be 'x'.
        std::memset(buf, 'x', sizeof buf);
        uint32_t param = 0;
        EXPECT_EQ(p.message(buf, &param, c.code), 1) << c.code;
        EXPECT_EQ(std::memcmp(buf, c.text, std::strlen(c.text) + 1), 0) << c.code;
        EXPECT_EQ(buf[std::strlen(c.text) + 1], 'x') << c.code;
        EXPECT_EQ(param, c.code == HT_MSG_EXTENSION ? 0x676F676Fu : 0u) << c.code;
    }
    EXPECT_EQ(p.message(nullptr, nullptr, HT_MSG_CONFIGURE), 1);
    ht_encoder_settings settings{sizeof settings, HT_RATE_CBR, 320, 0};
    EXPECT_EQ(p.message(&settings, nullptr, HT_MSG_ENCODER_SETTINGS), 1);
    settings.value = 1000;
    EXPECT_EQ(p.message(&settings, nullptr, HT_MSG_ENCODER_SETTINGS), 0);
    EXPECT_EQ(p.message(nullptr, nullptr, HT_MSG_ENCODER_SETTINGS), 0);
    for (uint32_t code : {0u, 256u, 259u, 4352u, 4353u, 4369u, 4609u, 33281u}) {
        char buf[64];
        std::memset(buf, 'x', sizeof buf);
        // Starting at 7 rather than 0 reveals a refused code that clears param.
        uint32_t param = 7;
        EXPECT_EQ(p.message(buf, &param, code), 0) << code;
        EXPECT_EQ(buf[0], 'x') << code;
        EXPECT_EQ(param, 7u) << code;
    }
    EXPECT_EQ(p.write_check(), 2);
    p.pause(1);
}

TEST_F(PluginExports, RefusesEverythingWithoutAUsableEncoderLibrary) {
    for (const char *kind : {"", "partial"}) {
        SCOPED_TRACE(*kind ? "missing entries" : "missing library");
        // Removing a file that is not there is no error, and this keeps a library from one pass
        // out of the next.
        std::filesystem::remove(dir / "libgogo.so");
        plugin_library p(plugin_copy(dir, kind));
        ASSERT_TRUE(p.complete());
        wave_info info{};
        info.channels = 2;
        info.bits_per_sample = 16;
        info.sample_rate = 44100;
        std::string source = (dir / "song.aac").string();
        info.file_name = source.c_str();
        uint8_t pcm[4608] = {};
        // Before 257, and after a 257 that failed.
        for (int round = 0; round < 2; ++round) {
            EXPECT_EQ(p.open(&info), 0);
            EXPECT_EQ(p.write(pcm, sizeof pcm), 0);
            EXPECT_EQ(p.position(), 0);
            p.close();
            EXPECT_EQ(p.write_check(), 2);
            if (round == 0) {
                EXPECT_EQ(p.message(nullptr, nullptr, HT_MSG_INITIALISE), 0);
            }
        }
        // Finalising must succeed although initialisation failed, and again when repeated; the
        // destructor of p sends it once more.
        EXPECT_EQ(p.message(nullptr, nullptr, HT_MSG_FINALISE), 1);
        EXPECT_EQ(p.message(nullptr, nullptr, HT_MSG_FINALISE), 1);
        EXPECT_FALSE(std::filesystem::exists(dir / "song.mp3"));
    }
}

TEST_F(PluginExports, LoadsTheEncoderLibraryBesideThePlugin) {
    plugin_library p(plugin_copy(dir, "full"));
    ASSERT_TRUE(p.complete());
    ASSERT_EQ(p.message(nullptr, nullptr, HT_MSG_INITIALISE), 2);
    std::string fake_path = (dir / "libgogo.so").string();
    // RTLD_NOLOAD gives a handle only if this file is already loaded in the process. It also adds
    // a reference, which the dlclose below must drop before the final check that the library is
    // gone.
    void *fake = dlopen(fake_path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(fake, nullptr) << "the library beside the plug-in was not the one loaded";
    auto log = reinterpret_cast<const char *(*)()>(dlsym(fake, "fake_gogo_log"));
    ASSERT_NE(log, nullptr);

    wave_info info{};
    info.channels = 2;
    info.bits_per_sample = 16;
    info.sample_rate = 48000;
    // The dot in the folder name checks that only the file's own extension is replaced.
    std::string source = (dir / "in.dir" / "song.aac").string();
    info.file_name = source.c_str();
    ASSERT_EQ(p.open(&info), 1);
    uint8_t pcm[10000] = {};
    EXPECT_EQ(p.write(pcm, sizeof pcm), 1);
    EXPECT_EQ(p.write(pcm, 0), 1);
    EXPECT_EQ(p.position(), 2500);
    EXPECT_EQ(p.write_check(), 2);
    p.close();
    // The 10000 bytes fill two blocks of 4608 and 784 bytes of a third, so the figure at close is
    // 3 * 4608 = 13824, while position reports the 10000 / 4 = 2500 frames written. The empty
    // write adds nothing to either.
    std::string expected = "init;input 16,48000,2,-1;output " +
                           (dir / "in.dir" / "song.mp3").string() + ";detect;eof;close 13824;end;";
    EXPECT_EQ(std::string(log()), expected);
    dlclose(fake);
    EXPECT_EQ(p.message(nullptr, nullptr, HT_MSG_FINALISE), 1);
    EXPECT_EQ(dlopen(fake_path.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr) << "still loaded";
}

} // namespace
