// AudioSpecificConfig: object types with the escape, sampling rates by index and explicit,
// channel configurations and program configurations, 960-sample frames, both HE-AAC signallings.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "bit_writer.h"
#include "transport/audio_specific_config.h"

namespace {

// Types up to 30 fit the plain five bits. A larger one is written as the escape value 31 and then
// the type less 32 in six bits, so 36 becomes 31 and 4. The escape reaches 32 to 95; callers must
// not pass 31 itself, for which 31 - 32 would wrap.
void put_object_type(bit_writer &w, int t) {
    if (t < 31) {
        w.put(uint32_t(t), 5);
    } else {
        w.put(31, 5);
        w.put(uint32_t(t - 32), 6);
    }
}

// sampling index, or 15 followed by the explicit frequency
void put_rate(bit_writer &w, int index, uint32_t explicit_rate = 0) {
    w.put(uint32_t(index), 4);
    if (index == 15) w.put(explicit_rate, 24);
}

// With the defaults this writes three zero bits, which after a five-bit object type, a four-bit
// rate index and four bits of channels make exactly 16. The core coder and extension flags each
// bring a field directly behind them, so the order of the writes matters.
void put_ga(bit_writer &w, bool frame_960 = false, bool core_coder = false,
            bool extension = false) {
    w.put(frame_960, 1);
    w.put(core_coder, 1);
    if (core_coder) w.put(0x1234, 14);
    w.put(extension, 1);
    if (extension) w.put(0, 1); // extensionFlag3
}

// A program configuration with one channel pair at the front.
void put_pce(bit_writer &w) {
    // Up to the pair's tag this is 10 + 14 + 7 + 3 + 5 = 39 bits. Placed at bit 16, it ends at bit
    // 55, and the alignment adds one bit so that the length of the comment text starts on a byte
    // boundary.
    w.put(0, 4), w.put(1, 2), w.put(4, 4);              // tag, profile, sampling index
    w.put(1, 4), w.put(0, 4), w.put(0, 4), w.put(0, 2); // front, side, back, lfe
    w.put(0, 3), w.put(0, 4);                           // assoc, coupling
    w.put(0, 1), w.put(0, 1), w.put(0, 1);              // no mixdowns
    w.put(1, 1), w.put(0, 4);                           // front: a pair, tag 0
    w.align();
    w.put(2, 8), w.put('h', 8), w.put('i', 8);
}

// A refused row is compared by result and why alone; its numbers and flags are zeros that no check
// reads.
struct expect {
    asc_result result;
    int object_type, sampling_index;
    uint32_t sample_rate;
    int channel_config;
    bool he_aac, ps;
    uint32_t extension_rate;
    const char *why; // part of the refusal line
};

} // namespace

TEST(AudioSpecificConfig, TableOfConfigurations) {
    const struct {
        const char *what;
        // A plain function pointer, so a row's lambda cannot capture anything: what it builds goes
        // into the writer it is given.
        void (*build)(bit_writer &);
        expect e;
    } cases[] = {
        {"LC 44.1 kHz stereo",
         [](bit_writer &w) { put_object_type(w, 2), put_rate(w, 4), w.put(2, 4), put_ga(w); },
         {asc_result::ok, 2, 4, 44100, 2, false, false, 0, ""}},
        {"Main 48 kHz mono, with a core coder delay and the extension flag",
         [](bit_writer &w) {
             // The last part takes 1 + 1 + 14 + 1 + 1 = 18 bits here, 31 in the whole
             // configuration, which the loop below pads to four bytes.
             put_object_type(w, 1), put_rate(w, 3), w.put(1, 4), put_ga(w, false, true, true);
         },
         {asc_result::ok, 1, 3, 48000, 1, false, false, 0, ""}},
        {"LTP 7350 Hz uses the 8 kHz tables",
         [](bit_writer &w) { put_object_type(w, 4), put_rate(w, 12), w.put(2, 4), put_ga(w); },
         {asc_result::ok, 4, 11, 7350, 2, false, false, 0, ""}},
        {"explicit 44100 Hz is index 4",
         [](bit_writer &w) {
             // The rate takes 4 + 24 bits instead of 4, yet the expected result is the first
             // row's, index included.
             put_object_type(w, 2), put_rate(w, 15, 44100), w.put(2, 4), put_ga(w);
         },
         {asc_result::ok, 2, 4, 44100, 2, false, false, 0, ""}},
        {"explicit 42000 Hz takes the nearest tables (44.1 kHz)",
         [](bit_writer &w) {
             // The two rate fields part ways here: sample_rate keeps the written 42000, while
             // sampling_index names the tables. 44100 is 2100 away and 32000 is 10000 away, hence
             // index 4.
             put_object_type(w, 2), put_rate(w, 15, 42000), w.put(1, 4), put_ga(w);
         },
         {asc_result::ok, 2, 4, 42000, 1, false, false, 0, ""}},
        {"explicit 9000 Hz takes the 8 kHz tables",
         [](bit_writer &w) {
             // 9000 is 1000 above 8000 and 2025 below 11025, hence index 11.
             put_object_type(w, 2), put_rate(w, 15, 9000), w.put(1, 4), put_ga(w);
         },
         {asc_result::ok, 2, 11, 9000, 1, false, false, 0, ""}},
        {"channel configuration 0 with a program configuration",
         [](bit_writer &w) {
             // Channel value 0 tells the reader that a program configuration follows, here at bit
             // 5 + 4 + 4 + 3 = 16.
             put_object_type(w, 2), put_rate(w, 4), w.put(0, 4), put_ga(w), put_pce(w);
         },
         {asc_result::ok, 2, 4, 44100, 0, false, false, 0, ""}},
        {"960-sample frames",
         [](bit_writer &w) { put_object_type(w, 2), put_rate(w, 4), w.put(2, 4), put_ga(w, true); },
         {asc_result::unsupported, 0, 0, 0, 0, false, false, 0, "960-sample frames"}},
        {"escaped object type 36 (ALS)",
         [](bit_writer &w) { put_object_type(w, 36), put_rate(w, 4), w.put(2, 4), w.put(0, 8); },
         {asc_result::unsupported, 0, 0, 0, 0, false, false, 0, "ALS (object type 36)"}},
        {"escaped object type 42 (USAC)",
         [](bit_writer &w) { put_object_type(w, 42), put_rate(w, 4), w.put(2, 4), w.put(0, 8); },
         {asc_result::unsupported, 0, 0, 0, 0, false, false, 0, "USAC"}},
        {"escaped object type 60 without a name",
         [](bit_writer &w) { put_object_type(w, 60), put_rate(w, 4), w.put(2, 4), w.put(0, 8); },
         {asc_result::unsupported, 0, 0, 0, 0, false, false, 0, "object type 60 is not AAC"}},
        {"ER AAC LC",
         [](bit_writer &w) { put_object_type(w, 17), put_rate(w, 4), w.put(2, 4), put_ga(w); },
         {asc_result::unsupported, 0, 0, 0, 0, false, false, 0, "ER AAC LC"}},
        {"reserved sampling index 13",
         [](bit_writer &w) { put_object_type(w, 2), put_rate(w, 13), w.put(2, 4), put_ga(w); },
         {asc_result::damaged, 0, 0, 0, 0, false, false, 0, "sampling rate"}},
        {"explicit frequency 0",
         [](bit_writer &w) { put_object_type(w, 2), put_rate(w, 15, 0), w.put(2, 4), put_ga(w); },
         {asc_result::damaged, 0, 0, 0, 0, false, false, 0, "sampling rate"}},
        {"cut inside the program configuration",
         [](bit_writer &w) {
             // The eight bits after the general part hold the tag, the profile and only half of
             // the sampling index, so the data runs out inside a field.
             put_object_type(w, 2), put_rate(w, 4), w.put(0, 4), put_ga(w), w.put(0, 8);
         },
         {asc_result::damaged, 0, 0, 0, 0, false, false, 0, "truncated"}},
        {"HE-AAC, explicit: object type 5, core 24 kHz, SBR 48 kHz",
         [](bit_writer &w) {
             // Type 5 comes first, then the core's rate and channels, then the SBR rate, and only
             // then the core's own type. The expected object_type is therefore 2, from the second
             // type written.
             put_object_type(w, 5), put_rate(w, 6), w.put(2, 4), put_rate(w, 3);
             put_object_type(w, 2), put_ga(w);
         },
         {asc_result::ok, 2, 6, 24000, 2, true, false, 48000, ""}},
        {"HE-AAC v2, explicit: object type 29, explicit core rate",
         [](bit_writer &w) {
             // Type 29 has the layout of type 5 and sets the parametric stereo flag as well. The
             // explicit rate belongs to the core; the extension rate that follows is an ordinary
             // index, 4 for 44100.
             put_object_type(w, 29), put_rate(w, 15, 22050), w.put(1, 4), put_rate(w, 4);
             put_object_type(w, 2), put_ga(w);
         },
         {asc_result::ok, 2, 7, 22050, 1, true, true, 44100, ""}},
        {"HE-AAC, backward compatible: the sync extension after an LC core",
         [](bit_writer &w) {
             put_object_type(w, 2), put_rate(w, 7), w.put(2, 4), put_ga(w);
             // The extension follows the 16 bits of a complete LC configuration: 11 bits of sync,
             // the type, the SBR flag and the rate index, 21 bits in all. The core's fields must
             // come out as if it were absent.
             w.put(0x2B7, 11), put_object_type(w, 5), w.put(1, 1), put_rate(w, 4);
         },
         {asc_result::ok, 2, 7, 22050, 2, true, false, 44100, ""}},
        {"HE-AAC v2, backward compatible: both sync extensions",
         [](bit_writer &w) {
             put_object_type(w, 2), put_rate(w, 8), w.put(1, 4), put_ga(w);
             w.put(0x2B7, 11), put_object_type(w, 5), w.put(1, 1), put_rate(w, 5);
             // The second sync is looked for only behind the first extension, and its single flag
             // bit turns on parametric stereo.
             w.put(0x548, 11), w.put(1, 1);
         },
         {asc_result::ok, 2, 8, 16000, 1, true, true, 32000, ""}},
        {"a sync extension whose SBR flag is 0",
         [](bit_writer &w) {
             put_object_type(w, 2), put_rate(w, 4), w.put(2, 4), put_ga(w);
             // With the flag at 0 no rate index is written. The bits after it are padding and must
             // not be taken for a rate, so extension_rate stays 0.
             w.put(0x2B7, 11), put_object_type(w, 5), w.put(0, 1);
         },
         {asc_result::ok, 2, 4, 44100, 2, false, false, 0, ""}},
        {"HE-AAC around an ER core",
         [](bit_writer &w) {
             put_object_type(w, 5), put_rate(w, 6), w.put(2, 4), put_rate(w, 3);
             // The outer type 5 is acceptable, so the refusal has to come from checking the core
             // type as well, and the message names the core.
             put_object_type(w, 23), put_ga(w);
         },
         {asc_result::unsupported, 0, 0, 0, 0, false, false, 0, "ER AAC LD"}},
    };
    for (const auto &c : cases) {
        bit_writer w;
        c.build(w);
        // Fills up the last byte, so the size the reader gets, and the one cfg.size is compared
        // with, includes the padding.
        w.align();
        asc_config cfg;
        char why[128];
        const asc_result r =
            read_audio_specific_config(w.bytes.data(), w.bytes.size(), cfg, why, sizeof why);
        // A wrong result ends the whole test here, so the rows after it are not run.
        ASSERT_EQ(r, c.e.result) << c.what << ": " << why;
        EXPECT_NE(std::string(why).find(c.e.why), std::string::npos) << c.what << ": " << why;
        if (r != asc_result::ok) continue;
        EXPECT_EQ(cfg.object_type, c.e.object_type) << c.what;
        EXPECT_EQ(cfg.sampling_index, c.e.sampling_index) << c.what;
        EXPECT_EQ(cfg.sample_rate, c.e.sample_rate) << c.what;
        EXPECT_EQ(cfg.channel_config, c.e.channel_config) << c.what;
        EXPECT_EQ(cfg.he_aac, c.e.he_aac) << c.what;
        EXPECT_EQ(cfg.parametric_stereo, c.e.ps) << c.what;
        EXPECT_EQ(cfg.extension_rate, c.e.extension_rate) << c.what;
        // Among the accepted rows, channel configuration 0 occurs only together with a program
        // configuration, so one value predicts the other.
        EXPECT_EQ(cfg.has_pce, c.e.channel_config == 0) << c.what;
        EXPECT_EQ(cfg.size, w.bytes.size()) << c.what;
        // The configuration keeps a copy of its raw bytes, which must match the input exactly,
        // padding included.
        EXPECT_EQ(std::memcmp(cfg.bytes, w.bytes.data(), cfg.size), 0) << c.what;
        if (cfg.has_pce) {
            EXPECT_EQ(cfg.pce_bit, 16u) << c.what;
            EXPECT_EQ(cfg.pce.front.count, 1) << c.what;
            EXPECT_EQ(cfg.pce.front.flag[0], 1) << c.what;
            // The stream holds a length and two characters without a terminator, so this also
            // checks that the reader adds one.
            EXPECT_STREQ(cfg.pce.comment, "hi") << c.what;
        }
    }
}

TEST(AudioSpecificConfig, SizesOutsideTheBufferAreRefused) {
    // LC, index 4, two channels and three zero bits: 00010 0100 0010 000, which is 0x12 0x10.
    const uint8_t lc[2] = {0x12, 0x10};
    asc_config cfg;
    char why[64];
    EXPECT_EQ(read_audio_specific_config(lc, 0, cfg, why, sizeof why), asc_result::damaged);
    // The buffer starts with the same valid configuration, so its length, one byte over the limit,
    // is the reason for the refusal.
    static uint8_t big[ASC_MAX_BYTES + 1] = {0x12, 0x10};
    EXPECT_EQ(read_audio_specific_config(big, sizeof big, cfg, why, sizeof why),
              asc_result::damaged);
    // A caller that wants no message may pass a null buffer of size 0. The same cfg was refused
    // twice before and must still be filled correctly.
    EXPECT_EQ(read_audio_specific_config(lc, 2, cfg, nullptr, 0), asc_result::ok);
    EXPECT_EQ(cfg.sample_rate, 44100u);
}
