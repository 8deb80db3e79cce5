// The encoder library (libgogo.so) through its MPGE_ entries, loaded as the plug-in loads it.
#include "encoder/mp3_check.h"
#include "encoder/mpge.h"
#include "platform/dynlib.h"

#include <cstring>
#include <gtest/gtest.h>

namespace {

// Loads the encoder library, hands it an input callback and an output file name, and drives it
// frame by frame to check its answers and the MP3 it writes. The fixture opens the library anew
// for each test, while the source bytes sit in one global that the callback reads, so a test
// refills it before encoding. The calls run in order: initialize_work, set_configure for input and
// output, detect_configure, process_frame until it answers non-zero, close_coder, end_coder. The
// refusal tests break this order or one of its settings and expect a non-zero answer.
struct library {
    platform_library *handle = nullptr;
    mpge_entries e{};
    library() {
        handle = platform_load_library(AACPLUG_BUILD_DIR "/lib/libgogo.so");
        if (handle == nullptr) return;
        auto get = [&](int i) { return platform_find_symbol(handle, MPGE_ENTRY_NAMES[i]); };
        e.initialize_work = reinterpret_cast<mpge_initialize_work_fn>(get(0));
        e.set_configure = reinterpret_cast<mpge_set_configure_fn>(get(1));
        e.get_configure = reinterpret_cast<mpge_get_configure_fn>(get(2));
        e.detect_configure = reinterpret_cast<mpge_detect_configure_fn>(get(3));
        e.process_frame = reinterpret_cast<mpge_process_frame_fn>(get(4));
        e.close_coder = reinterpret_cast<mpge_close_coder_fn>(get(5));
        e.end_coder = reinterpret_cast<mpge_end_coder_fn>(get(6));
        e.get_version = reinterpret_cast<mpge_get_version_fn>(get(7));
        e.get_unit_states = reinterpret_cast<mpge_get_unit_states_fn>(get(8));
    }
    ~library() { platform_free_library(handle); }
};

// The input the library pulls, as a host serves it: the source bytes, a request that runs past
// their end padded with zeros.
struct source {
    std::vector<uint8_t> bytes;
    size_t at = 0;
    size_t requests = 0;
};
// Global because the library calls serve with a destination and a length only, so there is no
// argument to carry a context.
source input;

int32_t MPGE_CALL serve(void *dst, uint32_t len) {
    // Non-zero tells the library the input is over. This call is not counted, so `requests` holds
    // just the calls that delivered data.
    if (input.at >= input.bytes.size()) return 1;
    // With 100 bytes left and a request for 256, 100 are copied and the other 156 zeroed.
    size_t n = std::min(size_t(len), input.bytes.size() - input.at);
    std::memcpy(dst, input.bytes.data() + input.at, n);
    std::memset(static_cast<uint8_t *>(dst) + n, 0, len - n);
    input.at += n;
    ++input.requests;
    return 0;
}

class EncoderLibrary : public ::testing::Test {
  protected:
    library lib;
    std::filesystem::path dir;
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so no entry is called through
        // a null pointer.
        ASSERT_NE(lib.handle, nullptr) << "build the gogo target first";
        for (int i = 0; i < 9; ++i)
            ASSERT_NE(platform_find_symbol(lib.handle, MPGE_ENTRY_NAMES[i]), nullptr)
                << MPGE_ENTRY_NAMES[i];
        dir = mp3_check::fresh_folder(
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    // Starts from initialize_work, so a test can call it again for a new session. The answer is
    // detect_configure's, where a bad format or file name shows up.
    int32_t configure(uint32_t bits, uint32_t rate, uint32_t channels, const std::string &out) {
        EXPECT_EQ(lib.e.initialize_work(), 0);
        mpge_input_device_record r{serve, -1, bits, rate, channels};
        lib.e.set_configure(MPGE_CONFIG_INPUT, MPGE_INPUT_USER_FUNCTION, uintptr_t(&r));
        lib.e.set_configure(MPGE_CONFIG_OUTPUT, MPGE_OUTPUT_FILE, uintptr_t(out.c_str()));
        return lib.e.detect_configure();
    }

    // Encodes the whole input; answers the number of processFrame calls that answered 0.
    int encode_all() {
        // The limit of 100000 ends the loop if the encoder never reports the end of the input.
        int frames = 0;
        while (lib.e.process_frame() == 0 && frames < 100000) ++frames;
        return frames;
    }
};

struct format_case {
    uint32_t rate, channels, bits;
    int decoded_rate;
};

// However long the source, the MP3 decodes (the LAME tag's delay and padding honoured) to
// exactly its samples: the library never hands LAME the silence a host pads its last request
// with, whatever the request size it is asked for.
TEST_F(EncoderLibrary, EncodesEachFormatAndLengthToExactlyTheSourceSamples) {
    const format_case formats[] = {
        {44100, 2, 16, 44100},
        {44100, 1, 16, 44100},
        {22050, 2, 8, 22050},
        {96000, 2, 16, 48000}, // resampled
    };
    // Shorter than a frame, one frame, one more, and a few seconds not a multiple of a frame.
    const size_t lengths[] = {100, 1152, 1153, 4 * 1152 - 1, 354304};
    for (const format_case &c : formats) {
        for (size_t frames : lengths) {
            if (c.decoded_rate != int(c.rate) && frames < 1152) continue;
            SCOPED_TRACE(std::to_string(c.rate) + " Hz, " + std::to_string(c.channels) + " ch, " +
                         std::to_string(c.bits) + " bits, " + std::to_string(frames) + " samples");
            const double seconds = double(frames) / c.rate;
            std::vector<int16_t> pcm =
                mp3_check::make_sine(int(c.rate), int(c.channels), seconds + 1.0, 0.5);
            pcm.resize(frames * c.channels);
            input = {mp3_check::to_bytes(pcm, int(c.bits)), 0, 0};
            std::string out = (dir / "out.mp3").string();
            ASSERT_EQ(configure(c.bits, c.rate, c.channels, out), 0);
            int processed = encode_all();
            EXPECT_EQ(size_t(processed), (frames + MPGE_FRAME_SAMPLES - 1) / MPGE_FRAME_SAMPLES);
            EXPECT_EQ(input.at, input.bytes.size());
            EXPECT_EQ(lib.e.close_coder(), 0);
            EXPECT_EQ(lib.e.end_coder(), 0);

            mp3_check::decoded d = mp3_check::decode_mp3(out);
            ASSERT_TRUE(d.ok);
            EXPECT_EQ(d.sample_rate, c.decoded_rate);
            EXPECT_EQ(d.channels, int(c.channels));
            // A resampled length rounds up to the output rate's next sample.
            EXPECT_EQ(d.frames(), (frames * size_t(c.decoded_rate) + c.rate - 1) / c.rate);
            if (frames < 100000) continue;
            // The decoder drops the encoder delay, so the samples line up with the source.
            std::vector<int16_t> ref = c.bits == 8 ? mp3_check::as_8bit(pcm) : pcm;
            if (c.decoded_rate != int(c.rate))
                ref = mp3_check::make_sine(c.decoded_rate, int(c.channels), seconds, 0.5);
            EXPECT_GT(mp3_check::snr_db(ref, d.pcm, int(c.channels), 0), 30.0);
        }
    }
}

// The configuration modes give the MP3 the lame command line gives with the same settings,
// byte for byte (the LAME tag included: lame's ReplayGain analysis, which the library leaves
// out, off); a two-channel input asked for mono is mixed to one.
TEST_F(EncoderLibrary, QualityModesMakeTheFilesOfTheLameCommandLine) {
    struct mode_case {
        const char *lame_options;
        uint32_t mode, value;
        uint32_t channels; // of the input
        bool mono;         // MPGE_MODE_MONO asked for
    };
    const mode_case cases[] = {
        {"-V 2", 0, 0, 2, false}, // nothing configured
        {"-V 0", MPGE_CONFIG_VBR, 0, 2, false},
        {"-V 9", MPGE_CONFIG_VBR, 9, 2, false},
        {"-b 320", MPGE_CONFIG_BITRATE, 320, 2, false},
        {"--abr 128", MPGE_CONFIG_ABR, 128, 2, false},
        {"-V 2 -m m", 0, 0, 1, false},
        {"-V 2 -m m", 0, 0, 2, true},
    };
    // A few seconds of two sines, the second channel a copy of the first for the mixed case.
    std::vector<int16_t> stereo = mp3_check::make_sine(44100, 2, 2.5, 0.5);
    std::vector<int16_t> mono(stereo.size() / 2), twice(stereo.size());
    for (size_t i = 0; i < mono.size(); ++i)
        mono[i] = twice[2 * i] = twice[2 * i + 1] = stereo[2 * i];
    const std::string wav = (dir / "in.wav").string(), ours = (dir / "ours.mp3").string(),
                      theirs = (dir / "lame.mp3").string();
    for (const mode_case &c : cases) {
        SCOPED_TRACE(std::string(c.lame_options) + (c.mono ? " (from two channels)" : ""));
        const std::vector<int16_t> &pcm = c.channels == 1 ? mono : c.mono ? twice : stereo;
        input = {mp3_check::to_bytes(pcm, 16), 0, 0};
        ASSERT_EQ(lib.e.initialize_work(), 0);
        mpge_input_device_record r{serve, -1, 16, 44100, c.channels};
        lib.e.set_configure(MPGE_CONFIG_INPUT, MPGE_INPUT_USER_FUNCTION, uintptr_t(&r));
        lib.e.set_configure(MPGE_CONFIG_OUTPUT, MPGE_OUTPUT_FILE, uintptr_t(ours.c_str()));
        if (c.mode != 0) {
            ASSERT_EQ(lib.e.set_configure(c.mode, c.value, 0), 0);
        }
        if (c.mono) {
            ASSERT_EQ(lib.e.set_configure(MPGE_CONFIG_ENCODE_MODE, MPGE_MODE_MONO, 0), 0);
        }
        ASSERT_EQ(lib.e.detect_configure(), 0);
        encode_all();
        EXPECT_EQ(lib.e.close_coder(), 0);
        EXPECT_EQ(lib.e.end_coder(), 0);

        ASSERT_TRUE(
            mp3_check::write_wav(wav, c.channels == 1 ? mono : pcm, 44100, int(c.channels)));
        mp3_check::run("lame --quiet --noreplaygain " + std::string(c.lame_options) + " '" + wav +
                       "' '" + theirs + "'");
        const std::string got = mp3_check::slurp(ours), want = mp3_check::slurp(theirs);
        EXPECT_EQ(got.size(), want.size());
        EXPECT_TRUE(got == want);
        EXPECT_GT(mp3_check::slurp(ours).size(), 1000u);
    }
    // Values the modes do not take are refused.
    EXPECT_NE(lib.e.set_configure(MPGE_CONFIG_VBR, 10, 0), 0);
    EXPECT_NE(lib.e.set_configure(MPGE_CONFIG_BITRATE, 7, 0), 0);
    EXPECT_NE(lib.e.set_configure(MPGE_CONFIG_ABR, 321, 0), 0);
    EXPECT_NE(lib.e.set_configure(MPGE_CONFIG_ENCODE_MODE, 3, 0), 0);
}

TEST_F(EncoderLibrary, RefusesUnsupportedOrMissingConfigurationWithoutCreatingAFile) {
    // The number order is bits, rate, channels here, but rate, channels, bits in format_case.
    struct bad_case {
        const char *what;
        uint32_t bits, rate, channels;
    };
    const bad_case cases[] = {
        {"24-bit", 24, 44100, 2},     {"0-bit", 0, 44100, 2}, {"3 channels", 16, 44100, 3},
        {"0 channels", 16, 44100, 0}, {"rate 0", 16, 0, 2},
    };
    std::string out = (dir / "out.mp3").string();
    for (const bad_case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_NE(configure(c.bits, c.rate, c.channels, out), 0);
        EXPECT_FALSE(std::filesystem::exists(out));
        EXPECT_NE(lib.e.process_frame(), 0);
        EXPECT_NE(lib.e.close_coder(), 0);
        // end_coder answers 0 even after a refused configuration, and the next round starts over
        // with initialize_work.
        EXPECT_EQ(lib.e.end_coder(), 0);
    }

    // No input record, or no output name.
    mpge_input_device_record r{serve, -1, 16, 44100, 2};
    ASSERT_EQ(lib.e.initialize_work(), 0);
    lib.e.set_configure(MPGE_CONFIG_OUTPUT, MPGE_OUTPUT_FILE, uintptr_t(out.c_str()));
    EXPECT_NE(lib.e.detect_configure(), 0);
    // This initialize_work has to drop the output name set above, or the input record alone would
    // complete the configuration and the refusal below would not come.
    ASSERT_EQ(lib.e.initialize_work(), 0);
    lib.e.set_configure(MPGE_CONFIG_INPUT, MPGE_INPUT_USER_FUNCTION, uintptr_t(&r));
    EXPECT_NE(lib.e.detect_configure(), 0);
    EXPECT_FALSE(std::filesystem::exists(out));
    // Other modes are accepted and change nothing.
    EXPECT_EQ(lib.e.set_configure(7, 3, 0), 0);
    lib.e.set_configure(MPGE_CONFIG_OUTPUT, MPGE_OUTPUT_FILE, uintptr_t(out.c_str()));
    // Succeeds only if the input record set before the mode 7 call is still in place.
    EXPECT_EQ(lib.e.detect_configure(), 0);
    EXPECT_EQ(lib.e.end_coder(), 0);
}

TEST_F(EncoderLibrary, FailsCleanlyOnAnUnwritableFileAndAFullDisk) {
    input = {mp3_check::to_bytes(mp3_check::make_sine(44100, 2, 2.0, 0.5), 16), 0, 0};
    EXPECT_EQ(configure(16, 44100, 2, (dir / "missing" / "out.mp3").string()), MPGE_FILE_ERROR);
    EXPECT_EQ(configure(16, 44100, 2, dir.string()), MPGE_FILE_ERROR); // a folder

    // /dev/full can be opened but fails each write for lack of space, so the error surfaces while
    // encoding and not in configure.
    ASSERT_EQ(configure(16, 44100, 2, "/dev/full"), 0);
    int32_t r = 0;
    int calls = 0;
    while ((r = lib.e.process_frame()) == 0 && calls < 1000) ++calls;
    EXPECT_EQ(r, MPGE_FILE_ERROR);
    EXPECT_LT(input.at, input.bytes.size());           // stopped at the failing frame
    EXPECT_EQ(lib.e.process_frame(), MPGE_FILE_ERROR); // and stays failed
    EXPECT_NE(lib.e.close_coder(), 0);
    EXPECT_EQ(lib.e.end_coder(), 0);
}

TEST_F(EncoderLibrary, AnswersTheQueriesAndRefusesCallsOutOfOrder) {
    ASSERT_EQ(lib.e.initialize_work(), 0);
    EXPECT_NE(lib.e.process_frame(), 0);
    EXPECT_NE(lib.e.close_coder(), 0);
    mpge_input_device_record got{};
    EXPECT_NE(lib.e.get_configure(MPGE_CONFIG_INPUT, &got), 0); // nothing configured yet

    std::string out = (dir / "out.mp3").string();
    ASSERT_EQ(configure(8, 32000, 1, out), 0);
    ASSERT_EQ(lib.e.get_configure(MPGE_CONFIG_INPUT, &got), 0);
    EXPECT_EQ(got.input, &serve);
    EXPECT_EQ(got.bits_per_sample, 8u);
    EXPECT_EQ(got.sample_rate, 32000u);
    EXPECT_EQ(got.channels, 1u);
    const char *name = nullptr;
    ASSERT_EQ(lib.e.get_configure(MPGE_CONFIG_OUTPUT, &name), 0);
    EXPECT_EQ(std::string(name), out);
    EXPECT_EQ(lib.e.get_configure(99, &got), MPGE_UNKNOWN_MODE);

    // `units` starts at 99 so that the 0 expected below shows the call wrote it.
    uint32_t code = 0, units = 99;
    char text[MPGE_VERSION_TEXT_BYTES] = {};
    EXPECT_EQ(lib.e.get_version(&code, text), 0);
    EXPECT_NE(code, 0u);
    EXPECT_NE(std::string(text).find("LAME"), std::string::npos);
    EXPECT_EQ(lib.e.get_unit_states(&units), 0);
    EXPECT_EQ(units, 0u);

    // An input that ends at once: the first frame reports the end; the file is still complete.
    input = {};
    // The session configured above is still open after the queries. With no bytes to serve, the
    // callback answers 1 on its first call.
    EXPECT_EQ(lib.e.process_frame(), MPGE_END_OF_INPUT);
    EXPECT_EQ(lib.e.close_coder(), 0);
    EXPECT_NE(lib.e.close_coder(), 0); // already closed
    EXPECT_EQ(lib.e.end_coder(), 0);
    EXPECT_TRUE(std::filesystem::exists(out));
}

} // namespace
