// The lines plughost writes from the input plug-in's stream report, and which streams count as
// failed, with and without --strict.
#include <gtest/gtest.h>

#include <string>

#include "host/stream_outcome.h"

// Runs a table of stream reports through judge_stream and compares both its verdict and the exact
// text it writes to standard error, so any change of wording or rounding shows here.
TEST(StreamOutcome, PositionsAndLines) {
    EXPECT_EQ(format_position(0), "0:00.0");
    // Tenths are rounded, not cut, and the rounding carries into whole seconds: 9.96 s reads 10.0
    // below. Hours appear only once there are some.
    EXPECT_EQ(format_position(61.26), "1:01.3");
    EXPECT_EQ(format_position(3 * 3600 + 5 * 60 + 9.96), "3:05:10.0");

    struct outcome_case {
        const char *name;
        in_stream_report report;
        // Without a report the verdict rests on frames alone: 1024 passes even under strict, 0
        // fails.
        bool have_report;
        // Delivered frames are not enough when a report exists: 5120 frames from five concealed
        // blocks still fail, as no block was decoded.
        uint64_t frames;
        bool strict, ok;
        const char *line; // what standard error holds
    };
    auto report = [](uint32_t decoded, uint32_t concealed, uint32_t first, uint32_t last,
                     int32_t end, int32_t rest_rate, uint64_t left, int32_t frame_samples = 0) {
        // Zeroed first, so the fields with no parameter here, such as sbr_frames_damaged, count as
        // nothing to report.
        in_stream_report r{};
        // Left at 0, positions come out as for 1024 samples a block: block 431 starts at 431 *
        // 1024 / 44100 = 10.0 s.
        r.frame_samples = frame_samples;
        r.blocks_decoded = decoded;
        r.blocks_concealed = concealed;
        r.first_concealed_block = first;
        // A run is reported up to the end of its last block: with 2048 samples, 53 * 2048 / 44100
        // = 2.46 s gives 0:02.5, where block 52's start would give 0:02.4.
        r.last_concealed_block = last;
        r.end_reason = end;
        // A nonzero rate selects the "sampling rate differs" wording; 0 selects "stream form
        // differs" and leaves out the Hz figure.
        r.rest_sample_rate = rest_rate;
        r.bytes_left = left;
        return r;
    };
    const outcome_case cases[] = {
        {"clean", report(100, 0, 0, 0, IN_END_NONE, 0, 0), true, 102400, false, true, ""},
        {"no report", in_stream_report{}, false, 1024, true, true, ""},
        {"nothing delivered", in_stream_report{}, false, 0, false, false,
         "plughost: f.aac: no AAC audio could be decoded\n"},
        {"every block concealed", report(0, 5, 0, 4, IN_END_NONE, 0, 0), true, 5120, false, false,
         "plughost: f.aac: no AAC audio could be decoded (5 damaged blocks)\n"},
        {"one block", report(99, 1, 431, 431, IN_END_NONE, 0, 0), true, 102400, false, true,
         "plughost: f.aac: 1 damaged block replaced by silence at 0:10.0\n"},
        {"a run, strict", report(90, 10, 43, 52, IN_END_NONE, 0, 0), true, 102400, true, false,
         "plughost: f.aac: 10 damaged blocks replaced by silence, from 0:01.0 to 0:01.2 "
         "(--strict: failed)\n"},
        // Frames of 2048 samples (SBR at 44100 Hz): the same blocks lie twice as late.
        {"a run in frames of 2048", report(90, 10, 43, 52, IN_END_NONE, 0, 0, 2048), true, 204800,
         false, true,
         "plughost: f.aac: 10 damaged blocks replaced by silence, from 0:02.0 to 0:02.5\n"},
        {"damaged SBR data, strict",
         [&] {
             // Built in place because the helper takes no SBR count; strict fails this stream
             // though no block was concealed.
             in_stream_report r = report(100, 0, 0, 0, IN_END_NONE, 0, 0, 2048);
             r.sbr_frames_damaged = 3;
             return r;
         }(),
         true, 204800, true, false,
         "plughost: f.aac: 3 frames with damaged SBR data decoded without their high band "
         "(--strict: failed)\n"},
        {"rest at another rate", report(100, 0, 0, 0, IN_END_FORM_CHANGE, 48000, 5000), true,
         102400, false, true,
         "plughost: f.aac: decoding stopped at 0:02.3: the rest of the file (5000 bytes, "
         "48000 Hz) was not decoded, as its sampling rate differs\n"},
        {"rest in another form, strict", report(100, 0, 0, 0, IN_END_FORM_CHANGE, 0, 77), true,
         102400, true, false,
         "plughost: f.aac: decoding stopped at 0:02.3: the rest of the file (77 bytes) was not "
         "decoded, as its stream form differs (--strict: failed)\n"},
    };
    for (const outcome_case &c : cases) {
        SCOPED_TRACE(c.name);
        testing::internal::CaptureStderr();
        // The verdict is kept in a variable so that the capture ends before anything is checked.
        const bool ok = judge_stream("f.aac", c.report, c.have_report, c.frames, 44100, c.strict);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line);
        EXPECT_EQ(ok, c.ok);
    }
}

TEST(StreamOutcome, RefusalReason) {
    in_stream_report r{};
    std::snprintf(r.message, sizeof r.message, "not an AAC file: it looks like Ogg");
    EXPECT_EQ(refusal_reason(AACPLUG_FIXTURES "/none_s44_128.aac", r, true),
              "not an AAC file: it looks like Ogg");
    // This general message gives way to the system's own reason when the path cannot be opened.
    std::snprintf(r.message, sizeof r.message, "Error: Cannot open input file");
    EXPECT_EQ(refusal_reason("/nonexistent/x.aac", r, true),
              "cannot open the file: No such file or directory");
    // With no report the message still held in r must be ignored, and a file that exists adds no
    // system reason.
    EXPECT_EQ(refusal_reason(AACPLUG_FIXTURES "/none_s44_128.aac", r, false),
              "cannot open the file");
}
