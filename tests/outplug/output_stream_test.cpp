// Opening, writing and closing a stream against encoder entries that log their calls.
#include "outplug/output_stream.h"

#include <gtest/gtest.h>
#include <string>

namespace {

// Checks which encoder calls opening, writing, closing and reopening a stream make, and in what
// order, by comparing a text log. The encoder entries are plain functions without a context
// argument, so they share the one global `fake`, which also holds the results that init and detect
// are to return. An open hands fake_set the input record; fake_frame later pulls PCM through the
// callback in that copy, as an encoder would. The fixture resets `fake` and the equally global
// feed before each test, and the loops over cases reset `fake` again for each case.
struct fake_entries {
    std::string log;
    mpge_input_device_record record{};
    int32_t init_result = 0;
    int32_t detect_result = 0;
};
fake_entries fake;

int32_t MPGE_CALL fake_init() {
    fake.log += "init;";
    return fake.init_result;
}
int32_t MPGE_CALL fake_set(uint32_t mode, uintptr_t sub, uintptr_t value) {
    if (mode == MPGE_CONFIG_INPUT && sub == MPGE_INPUT_USER_FUNCTION) {
        // Copied whole, because fake_frame uses the record long after this call has returned.
        fake.record = *reinterpret_cast<const mpge_input_device_record *>(value);
        fake.log += "input " + std::to_string(fake.record.bits_per_sample) + "," +
                    std::to_string(fake.record.sample_rate) + "," +
                    std::to_string(fake.record.channels) + "," +
                    std::to_string(fake.record.total_bytes) + ";";
    } else if (mode == MPGE_CONFIG_OUTPUT) {
        fake.log += "set " + std::to_string(mode) + "," + std::to_string(sub) + " " +
                    reinterpret_cast<const char *>(value) + ";";
    } else {
        fake.log += "set " + std::to_string(mode) + "," + std::to_string(sub) + ";";
    }
    return 0;
}
// Not logged, and neither are fake_version and fake_units: the expected logs say nothing about
// calls to these three.
int32_t MPGE_CALL fake_get(uint32_t, void *) {
    return 0;
}
int32_t MPGE_CALL fake_detect() {
    fake.log += "detect;";
    return fake.detect_result;
}
int32_t MPGE_CALL fake_frame() {
    // Must hold one frame of the widest format opened here, 16-bit stereo; a test with a wider
    // format needs a larger buffer.
    uint8_t buf[4608];
    uint32_t len = MPGE_FRAME_SAMPLES * fake.record.channels * fake.record.bits_per_sample / 8;
    // Non-zero means the feed has nothing left, and passing that on as non-zero is what ends the
    // flush at close.
    if (fake.record.input(buf, len) != 0) {
        fake.log += "eof;";
        return 1;
    }
    fake.log += "frame;";
    return 0;
}
int32_t MPGE_CALL fake_close() {
    fake.log += "close;";
    return 0;
}
int32_t MPGE_CALL fake_end() {
    fake.log += "end;";
    return 0;
}
int32_t MPGE_CALL fake_version(uint32_t *, char *) {
    return 0;
}
int32_t MPGE_CALL fake_units(uint32_t *) {
    return 0;
}

class OutputStream : public ::testing::Test {
  protected:
    // The entries are matched by position, and five of them have the same signature, so swapping
    // two of those still compiles and shows only in the logs.
    encoder_binding binding{nullptr,
                            {fake_init, fake_set, fake_get, fake_detect, fake_frame, fake_close,
                             fake_end, fake_version, fake_units},
                            1};
    wave_info info{};
    void SetUp() override {
        fake = fake_entries{};
        pcm_feed_clear(outplug_feed);
        info.channels = 2;
        info.bits_per_sample = 16;
        info.sample_rate = 44100;
        // The dot in the directory name checks that only the file's own extension is replaced.
        info.file_name = "/music/a.b/track.aac";
    }
};

TEST_F(OutputStream, OpensWritesAndClosesInTheEncodersCallOrder) {
    ASSERT_EQ(output_open(outplug_feed, binding, &info), 1);
    EXPECT_EQ(fake.log, "init;input 16,44100,2,-1;set 2,0 /music/a.b/track.mp3;detect;");
    EXPECT_EQ(fake.record.input, &pcm_input_callback);

    uint8_t pcm[10000] = {};
    EXPECT_EQ(output_write(outplug_feed, binding, pcm, sizeof pcm), 1);
    // Counts what the host wrote, not what was encoded: 10000 bytes at 4 a stereo pair are 2500,
    // though the last 784 bytes are still waiting for a full frame.
    EXPECT_EQ(pcm_feed_position(outplug_feed), 2500);
    fake.log.clear();
    output_close(outplug_feed, binding);
    // The log was cleared after the write, so this single frame is the flush of the carried
    // remainder, and eof is the pull after it.
    EXPECT_EQ(fake.log, "frame;eof;close;end;");
    EXPECT_EQ(pcm_feed_position(outplug_feed), 2500); // the final position stays readable

    fake.log.clear();
    output_close(outplug_feed, binding); // closed already
    EXPECT_EQ(output_write(outplug_feed, binding, pcm, sizeof pcm), 0);
    EXPECT_EQ(fake.log, "");

    // An open while a stream is open finishes that stream first.
    info.channels = 1;
    // One byte a sample now, so 100 bytes move the position by 100; they are less than a frame and
    // stay carried until the next open flushes them.
    info.bits_per_sample = 8;
    ASSERT_EQ(output_open(outplug_feed, binding, &info), 1);
    EXPECT_EQ(output_write(outplug_feed, binding, pcm, 100), 1);
    EXPECT_EQ(pcm_feed_position(outplug_feed), 100);
    fake.log.clear();
    ASSERT_EQ(output_open(outplug_feed, binding, &info), 1);
    // A prefix test: rfind from position 0 can match only at the start, and the rest of the log is
    // left unchecked.
    EXPECT_EQ(fake.log.rfind("frame;eof;close;end;init;", 0), 0u) << fake.log;
    EXPECT_EQ(pcm_feed_position(outplug_feed), 0);
}

// What the host asked for reaches the encoder through its configuration modes after the output
// name; mono only for two input channels; nothing asked, nothing configured.
TEST_F(OutputStream, PassesTheHostsSettingsToTheEncoder) {
    struct settings_case {
        ht_encoder_settings record;
        uint16_t channels;
        const char *configured;
    };
    const uint32_t size = sizeof(ht_encoder_settings);
    // A VBR value of 0 is still passed on, unlike the default mode. The last field adds "set 3,0;"
    // only when it is 1 and the input has two channels.
    const settings_case cases[] = {
        {{size, HT_RATE_DEFAULT, 0, 0}, 2, ""},
        {{size, HT_RATE_VBR, 0, 0}, 2, "set 18,0;"},
        {{size, HT_RATE_CBR, 320, 2}, 2, "set 4,320;"},
        {{size, HT_RATE_ABR, 128, 1}, 2, "set 16385,128;set 3,0;"},
        {{size, HT_RATE_VBR, 5, 1}, 1, "set 18,5;"},
    };
    const std::string head = "init;input 16,44100,2,-1;set 2,0 /music/a.b/track.mp3;";
    for (const settings_case &c : cases) {
        SCOPED_TRACE(c.configured);
        fake = fake_entries{};
        encoder_settings settings{};
        ASSERT_EQ(encoder_settings_take(settings, &c.record), 1);
        info.channels = c.channels;
        ASSERT_EQ(output_open(outplug_feed, binding, &info, settings), 1);
        std::string want = head + c.configured + "detect;";
        // Overwrites the channel digit in the expected input entry, which works for one-digit
        // counts only.
        want[want.find(",2,-1") + 1] = char('0' + c.channels);
        EXPECT_EQ(fake.log, want);
        output_close(outplug_feed, binding);
    }
    // Records that are missing, short or out of range change nothing.
    encoder_settings settings{};
    // Each record has one wrong field, so each check has to refuse by itself.
    const ht_encoder_settings bad[] = {
        {size - 4, HT_RATE_VBR, 0, 0},
        {size, HT_RATE_VBR, 10, 0},
        {size, HT_RATE_CBR, 7, 0},
        {size, HT_RATE_ABR, 321, 0},
        {size, 4, 0, 0},
        {size, HT_RATE_VBR, 0, 3},
    };
    for (const ht_encoder_settings &r : bad) EXPECT_EQ(encoder_settings_take(settings, &r), 0);
    EXPECT_EQ(encoder_settings_take(settings, nullptr), 0);
    EXPECT_EQ(settings.asked, 0);
}

TEST_F(OutputStream, ARefusedOpenLeavesNoStream) {
    struct refusal {
        const char *what;
        int32_t init_result, detect_result;
        const char *file_name;
        const char *log;
    };
    // An empty log means the name was refused before init was called; the upper-case MP3 shows
    // that the extension's case does not matter.
    const refusal cases[] = {
        {"initializeWork fails", 1, 0, "/m/x.aac", "init;"},
        {"detectConfigure fails", 0, 3, "/m/x.aac",
         "init;input 16,44100,2,-1;set 2,0 /m/x.mp3;detect;"},
        {"the source is an MP3 file", 0, 0, "/m/x.MP3", ""},
        {"no file name", 0, 0, "/m/", ""},
        {"no path", 0, 0, nullptr, ""},
    };
    // More than one 4608-byte frame, so a write wrongly accepted would pull a frame and show in
    // the log.
    uint8_t pcm[5000] = {};
    for (const refusal &c : cases) {
        SCOPED_TRACE(c.what);
        fake = fake_entries{};
        fake.init_result = c.init_result;
        fake.detect_result = c.detect_result;
        info.file_name = c.file_name;
        EXPECT_EQ(output_open(outplug_feed, binding, &info), 0);
        EXPECT_EQ(output_write(outplug_feed, binding, pcm, sizeof pcm), 0);
        EXPECT_EQ(pcm_feed_position(outplug_feed), 0);
        output_close(outplug_feed, binding);
        // Compared after the write and the close, so it also proves that neither reached the
        // encoder.
        EXPECT_EQ(fake.log, c.log);
    }
    EXPECT_EQ(output_open(outplug_feed, binding, nullptr), 0);
    // The file name below is valid again, which leaves this flag as the only reason to refuse.
    binding.ready = 0;
    info.file_name = "/m/x.aac";
    EXPECT_EQ(output_open(outplug_feed, binding, &info), 0);
    EXPECT_EQ(output_write(outplug_feed, binding, pcm, sizeof pcm), 0);
    EXPECT_EQ(fake.log, "");
}

} // namespace
