// The input plug-in as a host loads it: exports by name, message answers, the open/decode/close
// sequence and calls out of order.
#include <gtest/gtest.h>

#include <cstring>
#include <dlfcn.h>
#include <string>

#include "common/plugin_protocol.h"
#include "common/stream_report.h"
#include "synthetic_stream.h"

namespace {

// Holds the library handle and the entry points that dlsym finds in it. Only lib has an initial
// value, so a null lib means the pointers were not looked up, and the first test asserts lib
// before it reads them.
struct plugin {
    void *lib = nullptr;
    ht_plugin_message_fn message;
    ht_in_open_fn open;
    ht_in_close_fn close;
    ht_in_get_wave_image_fn get;
    ht_in_seek_fn seek;
    ht_in_access_title_fn title;
};

// Loads the library on the first call and hands the same instance to every later caller. What the
// library remembers therefore carries over from test to test, which is why the order of the tests
// matters. RTLD_NOW binds every symbol at load, so an unresolved one shows up as a null handle
// here and not as a crash in a later call.
plugin &loaded() {
    static plugin p = [] {
        plugin q;
        const std::string path = std::string(AACPLUG_BUILD_DIR) + "/lib/libinplug.so";
        q.lib = dlopen(path.c_str(), RTLD_NOW);
        if (!q.lib) return q;
        q.message = reinterpret_cast<ht_plugin_message_fn>(dlsym(q.lib, "ht_plugin_message"));
        q.open = reinterpret_cast<ht_in_open_fn>(dlsym(q.lib, "ht_in_open"));
        q.close = reinterpret_cast<ht_in_close_fn>(dlsym(q.lib, "ht_in_close"));
        q.get = reinterpret_cast<ht_in_get_wave_image_fn>(dlsym(q.lib, "ht_in_get_wave_image"));
        q.seek = reinterpret_cast<ht_in_seek_fn>(dlsym(q.lib, "ht_in_seek"));
        q.title = reinterpret_cast<ht_in_access_title_fn>(dlsym(q.lib, "ht_in_access_title"));
        return q;
    }();
    return p;
}

// Asks for one text answer. The buffer is first filled with 'x' and has no terminator, so the
// result compares equal only if the plug-in writes its own closing zero, and an empty answer must
// still write that one byte.
std::string text(uint32_t code) {
    char buf[256];
    std::memset(buf, 'x', sizeof buf);
    EXPECT_EQ(loaded().message(buf, nullptr, code), 1) << code;
    return buf;
}

} // namespace

// Runs first: the state before any open.
TEST(InplugExports, A_BeforeAnyOpen) {
    plugin &p = loaded();
    ASSERT_NE(p.lib, nullptr) << dlerror();
    ASSERT_TRUE(p.message && p.open && p.close && p.get && p.seek && p.title);
    EXPECT_EQ(text(HT_MSG_DESCRIPTION), "");
    uint8_t buf[32768];
    // A value other than zero, so the check below proves that the call wrote the count itself.
    uint32_t bytes = 77;
    EXPECT_EQ(p.get(buf, &bytes), 1);
    EXPECT_EQ(bytes, 0u);
}

TEST(InplugExports, MessageTable) {
    plugin &p = loaded();
    EXPECT_EQ(p.message(nullptr, nullptr, HT_MSG_INITIALISE), 1);
    EXPECT_EQ(p.message(nullptr, nullptr, HT_MSG_FINALISE), 1);
    EXPECT_EQ(text(HT_MSG_EXTENSION), "aac");
    EXPECT_EQ(text(HT_MSG_NAME), "MPEG2-AAC");
    EXPECT_EQ(text(HT_MSG_DESCRIPTION_2), "");
    EXPECT_EQ(text(HT_MSG_DESCRIPTION_3), "");
    uint32_t number = 0;
    EXPECT_EQ(p.message(&number, nullptr, HT_MSG_NUMBER), 1);
    EXPECT_EQ(number, 2324u);
    // Codes without an answer must return 0 and leave the caller's buffer alone, so the buffer
    // holds a known word that has to survive.
    for (uint32_t code : {0u, 1u, 259u, 4608u, 4612u, uint32_t(HT_MSG_ENCODER_DESCRIPTION)}) {
        char buf[8] = "keep";
        EXPECT_EQ(p.message(buf, nullptr, code), 0) << code;
        EXPECT_STREQ(buf, "keep");
    }
    testing::internal::CaptureStderr();
    EXPECT_EQ(p.message(nullptr, nullptr, HT_MSG_CONFIGURE), 1);
    const std::string err = testing::internal::GetCapturedStderr();
    // The text is matched exactly as spelled here, so a change to the plug-in's wording has to be
    // made in both places.
    EXPECT_NE(err.find("No configuratin."), std::string::npos);
    EXPECT_NE(err.find("inplug.dll"), std::string::npos);
    EXPECT_EQ(p.title(1, 2), 0);
    // Nothing is checked after this call: the test passes if a seek returns when no stream has
    // been opened here.
    p.seek(5);
}

// Tries paths that fail in different ways, among them a missing file, a directory, a file of no
// bytes and one cut off after three bytes of an ADTS header. No close comes between the attempts,
// so a refusal must leave the plug-in ready for the next open, and a read after it must report the
// end with no data.
TEST(InplugExports, RefusedOpenSaysSoAndGoesOn) {
    plugin &p = loaded();
    const std::string empty = write_temp_file("empty.aac", {});
    const std::string three = write_temp_file("three.aac", {0xFF, 0xF1, 0x50});
    const char *const refused[] = {"/nonexistent/file.aac", "/tmp", "", empty.c_str(),
                                   three.c_str()};
    for (const char *path : refused) {
        testing::internal::CaptureStdout();
        const int32_t answer = p.open(path);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(answer, 0) << path;
        EXPECT_EQ(out, "Error: Cannot open input file\n") << path;
        uint8_t buf[32768];
        uint32_t bytes = 5;
        EXPECT_EQ(p.get(buf, &bytes), 1);
        EXPECT_EQ(bytes, 0u);
    }
}

TEST(InplugExports, GainControlStreamIsRefused) {
    // Every ADTS header of a silent stream with the profile field 0 (Main), 1 (LC), 2 (SSR) or
    // 3 (LTP).
    plugin &p = loaded();
    const auto report = reinterpret_cast<ht_in_get_report_fn>(dlsym(p.lib, "ht_in_get_report"));
    ASSERT_NE(report, nullptr);
    for (uint8_t profile = 0; profile < 4; ++profile) {
        std::vector<uint8_t> bytes = silent_adts(3, 2);
        // Walks from header to header. The bound keeps the seven header bytes inside the buffer,
        // and the walk ends only because each frame states a length above zero.
        for (size_t at = 0; at + 7 <= bytes.size();) {
            // The profile is the top two bits of the third header byte, and the mask keeps the
            // other six. Profile 2 sets them to 0x80.
            bytes[at + 2] = uint8_t((bytes[at + 2] & 0x3F) | (profile << 6));
            // The frame length is 13 bits spread over three bytes: two low bits, eight bits, three
            // high bits. With parts 0, 0x02 and 0x40 it is 16 + 2 = 18. It counts the header too,
            // so adding it lands on the next header.
            at += size_t(((bytes[at + 3] & 3) << 11) | (bytes[at + 4] << 3) | (bytes[at + 5] >> 5));
        }
        const std::string path = write_temp_file("profile.aac", bytes);
        testing::internal::CaptureStdout();
        const int32_t answer = p.open(path.c_str());
        const std::string out = testing::internal::GetCapturedStdout();
        SCOPED_TRACE(int(profile));
        in_stream_report rep{};
        ASSERT_EQ(report(&rep), 1);
        uint8_t buf[32768];
        uint32_t bytes_out = 5;
        // Called whether or not the open succeeded: a refused stream must give the end and no
        // bytes, an accepted one its three frames in one call.
        EXPECT_EQ(p.get(buf, &bytes_out), 1);
        if (profile == 2) {
            EXPECT_EQ(answer, 0);
            EXPECT_EQ(out, "Gain control not implemented\n");
            EXPECT_EQ(rep.end_reason, IN_END_REFUSED);
            EXPECT_STREQ(rep.message, "Gain control not implemented");
            EXPECT_EQ(bytes_out, 0u);
        } else {
            EXPECT_EQ(answer, 1);
            EXPECT_NE(rep.end_reason, IN_END_REFUSED);
            // A frame is 1024 samples of two channels at two bytes, 4096 bytes. Three frames are
            // fewer than the eight of a full call, so this first call already reports the end.
            EXPECT_EQ(bytes_out, 3u * 4096u);
        }
        p.close();
    }
}

TEST(InplugExports, OpenDecodeClose) {
    plugin &p = loaded();
    // 10 frames at 48 kHz: one full call of eight frames, then two frames and the end.
    const std::string path = write_temp_file("exports.aac", silent_adts(10, 2, 3));
    testing::internal::CaptureStdout();
    ASSERT_EQ(p.open(path.c_str()), 1);
    const std::string lines = testing::internal::GetCapturedStdout();
    // Position 0 is asked for, so this must be the very first output and not merely appear
    // somewhere in it.
    EXPECT_EQ(lines.find("xx47\n"), 0u);

    EXPECT_EQ(text(HT_MSG_DESCRIPTION), "frequency = 48000\nchannels = 2");
    uint8_t record[48];
    // The filler shows which bytes the plug-in wrote: the reserved ones must turn to zero and the
    // one after the record must stay as it is.
    std::memset(record, 0xEE, sizeof record);
    EXPECT_EQ(p.message(record, nullptr, HT_MSG_WAVE_FORMAT), 1);
    uint16_t channels, bits;
    uint32_t rate, block, reserved = 0;
    std::memcpy(&channels, record, 2);
    std::memcpy(&bits, record + 2, 2);
    std::memcpy(&rate, record + 4, 4);
    std::memcpy(&block, record + 20, 4);
    EXPECT_EQ(channels, 2);
    EXPECT_EQ(bits, 16);
    EXPECT_EQ(rate, 48000u);
    EXPECT_EQ(block, 40960u);
    // Gathers the bits of bytes 24 to 39, so the result is zero only if each of them is.
    for (int i = 24; i < 40; ++i) reserved |= record[i];
    EXPECT_EQ(reserved, 0u);
    EXPECT_EQ(record[40], 0xEE); // exactly 40 bytes written

    static uint8_t buf[32768];
    uint32_t bytes = 0;
    // Returns 0 while more may follow: eight frames of 4096 bytes fill the 32768 byte buffer
    // exactly. The next call delivers the remaining two, 8192 bytes, together with the end, and a
    // further call repeats the end with nothing.
    EXPECT_EQ(p.get(buf, &bytes), 0);
    EXPECT_EQ(bytes, 32768u);
    EXPECT_EQ(p.get(buf, &bytes), 1);
    EXPECT_EQ(bytes, 8192u);
    EXPECT_EQ(p.get(buf, &bytes), 1);
    EXPECT_EQ(bytes, 0u);
    p.close();
    p.close(); // a second close does nothing
    EXPECT_EQ(p.get(buf, &bytes), 1);
    EXPECT_EQ(bytes, 0u);
    // The description survives the close.
    EXPECT_EQ(text(HT_MSG_DESCRIPTION), "frequency = 48000\nchannels = 2");
}

// The second open must drop the first stream. The streams differ in length and rate, so 8192 bytes
// and 16000 Hz can come only from b, with none of a's three frames left over. b is made with 1 as
// its second argument, yet its output is described as two channels and takes 4096 bytes a frame.
TEST(InplugExports, OpenWithoutCloseStartsAfresh) {
    plugin &p = loaded();
    const std::string a = write_temp_file("a.aac", silent_adts(3, 2, 4));
    const std::string b = write_temp_file("b.aac", silent_adts(2, 1, 8));
    testing::internal::CaptureStdout();
    ASSERT_EQ(p.open(a.c_str()), 1);
    ASSERT_EQ(p.open(b.c_str()), 1);
    testing::internal::GetCapturedStdout();
    static uint8_t buf[32768];
    uint32_t bytes = 0;
    EXPECT_EQ(p.get(buf, &bytes), 1);
    EXPECT_EQ(bytes, 2u * 4096u);
    EXPECT_EQ(text(HT_MSG_DESCRIPTION), "frequency = 16000\nchannels = 2");
    p.close();
}
