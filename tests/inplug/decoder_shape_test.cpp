// What the decoder takes from each stream form before any block, and that two decoders in one
// process share no hidden state.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "decoder.h"
#include "fixtures.h"

namespace {

struct opened {
    std::unique_ptr<decoder> d = std::make_unique<decoder>();
    bool ok = false;
    explicit opened(const std::string &name) {
        *d = decoder{};
        testing::internal::CaptureStdout();
        ok = decoder_open(*d, fixture_path(name).c_str()) == open_result::ok;
        testing::internal::GetCapturedStdout();
    }
    ~opened() { decoder_close(*d); }
};

} // namespace

TEST(DecoderShape, ObjectTypeIsAFactOfTheStream) {
    struct form_case {
        const char *file;
        int object_type;
        bool known;
        int syntax; // whose ics_info predictor data is read
        int blocks; // decoded before the check
    };
    const form_case cases[] = {
        {"none_s44_128.aac", OBJECT_LC, true, OBJECT_LC, 0},         // ADTS header: profile 1
        {"ltp_s44_64.aac", OBJECT_LTP, true, OBJECT_LTP, 0},         // ADTS header: profile 3
        {"main_s44_96.aac", OBJECT_MAIN, true, OBJECT_MAIN, 0},      // ADTS header: profile 0
        {"ltp_s44_64.adif.aac", OBJECT_LTP, true, OBJECT_LTP, 0},    // the ADIF header's program
        {"main_s44_96.adif.aac", OBJECT_MAIN, true, OBJECT_MAIN, 0}, // configuration
        // Raw: nothing tells; Main's order limit, long-term prediction's predictor data.
        {"none_s44_128.raw.aac", OBJECT_MAIN, false, OBJECT_LTP, 1},
        {"pce_s44_128.raw.aac", OBJECT_LC, true, OBJECT_LC, 1}, // its in-band program configuration
    };
    for (const form_case &c : cases) {
        SCOPED_TRACE(c.file);
        opened o(c.file);
        ASSERT_TRUE(o.ok);
        int16_t frame[2 * MAX_FRAME_SAMPLES];
        testing::internal::CaptureStdout();
        for (int i = 0; i < c.blocks; ++i) EXPECT_EQ(decode_frame(*o.d, frame), 1);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(o.d->config.object_type, c.object_type);
        EXPECT_EQ(o.d->config.object_type_known, c.known);
        EXPECT_EQ(syntax_object_type(o.d->config), c.syntax);
        EXPECT_EQ(uses_main_prediction(o.d->config), c.syntax == OBJECT_MAIN);
    }
}

// Frame by frame in turn, two decoders of the same stream give what one gives alone: scratch
// blocks and carried state belong to each decoder. (A stream without noise bands: the noise
// generator runs on for the whole process.)
TEST(DecoderShape, TwoDecodersInOneProcessShareNoState) {
    const std::string name = "ltp_s44_64_bursts.aac";
    const decoded_stream alone = decode_file(fixture_path(name));
    ASSERT_FALSE(alone.pcm.empty());
    opened a(name), b(name);
    ASSERT_TRUE(a.ok && b.ok);
    std::vector<int16_t> pcm_a, pcm_b;
    int16_t frame[2 * MAX_FRAME_SAMPLES];
    for (;;) {
        const bool more_a = decode_frame(*a.d, frame) > 0;
        if (more_a) pcm_a.insert(pcm_a.end(), frame, frame + 2 * a.d->format.samples);
        const bool more_b = decode_frame(*b.d, frame) > 0;
        if (more_b) pcm_b.insert(pcm_b.end(), frame, frame + 2 * b.d->format.samples);
        if (!more_a && !more_b) break;
    }
    EXPECT_EQ(pcm_a, alone.pcm);
    EXPECT_EQ(pcm_b, alone.pcm);
}

// The open path reads the first access unit of a stream whose form does not say whether it
// carries SBR, and puts the stream back: every block is still decoded. A core-only decode keeps
// the core's frames whatever the unit carried.
TEST(DecoderShape, OpenReadsTheFirstUnitWhenTheFormDoesNotSignalSbr) {
    struct open_case {
        const char *file;
        int sbr_payloads; // in the first unit
        int rate;
        int samples; // per frame
        uint32_t blocks;
    };
    const open_case cases[] = {
        {"none_s44_128.aac", 0, 44100, CORE_FRAME_SAMPLES, 0},
        {"default_s44_128.raw.aac", 0, 44100, CORE_FRAME_SAMPLES, 0},
        // Four ADTS frames of an HE-AAC stream (22050 Hz core, SBR in each frame's fill
        // element, one channel pair): decoded at twice the core rate.
        {"sbr_head_s22.aac", 1, 44100, MAX_FRAME_SAMPLES, 4},
    };
    for (const open_case &c : cases) {
        SCOPED_TRACE(c.file);
        opened o(c.file);
        ASSERT_TRUE(o.ok);
        const decoder &d = *o.d;
        EXPECT_EQ(d.config.signalling, extension_signalling::implicit);
        EXPECT_EQ(d.opening.units, 1);
        EXPECT_EQ(d.opening.sbr_payloads, c.sbr_payloads);
        EXPECT_EQ(d.format.samples, c.samples);
        EXPECT_EQ(d.format.output_rate, c.rate);
        EXPECT_EQ(d.info.sample_rate, c.rate);
        EXPECT_EQ(d.report.frame_samples, c.samples);
        EXPECT_EQ(d.report.blocks_decoded, 0u);
        if (c.blocks == 0) continue;
        int16_t frame[2 * MAX_FRAME_SAMPLES];
        testing::internal::CaptureStdout();
        while (decode_frame(*o.d, frame) > 0) {
            EXPECT_EQ(o.d->extensions.sbr_count, 1);
            EXPECT_EQ(o.d->extensions.sbr[0].element_id, ELEMENT_CPE);
        }
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(d.report.blocks_decoded, c.blocks);
    }
}
