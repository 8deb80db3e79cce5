// The batch's progress line fits the terminal whatever the name and the figures, and the times
// read as a person says them.
#include <gtest/gtest.h>

#include "host/progress.h"

TEST(ProgressLine, FitsEveryWidthAndShortensTheNameInTheMiddle) {
    const std::string names[] = {
        "", "a.aac", "track07.aac",
        "a very long file name of a live recording, with many words in "
        "it, part 00 - final mix.aac",
        "Ünïcødé ✓ 日本語 — a title of many characters, each one column.m4a"};
    for (const std::string &name : names)
        for (int width = 1; width <= 200; ++width) {
            batch_status s;
            s.done = 12;
            s.total = 130;
            s.audio_done = 7265.4;
            s.elapsed = 3725;
            s.left = 61;
            s.name = name;
            const std::string line = batch_line(s, width);
            SCOPED_TRACE(name + " in " + std::to_string(width));
            EXPECT_LT(text_columns(line), size_t(width > 1 ? width : 2));
            if (width >= 80) {
                EXPECT_EQ(line.rfind("[12/130] 2:01:05 of audio, 1:02:05 elapsed, 1:01 left", 0),
                          0u)
                    << line;
                // The name's start and end are kept, whatever is cut from its middle.
                if (!name.empty()) {
                    EXPECT_NE(line.find(name.substr(0, 1)), std::string::npos) << line;
                    EXPECT_EQ(line.substr(line.size() - 3), name.substr(name.size() - 3)) << line;
                }
            }
        }
    EXPECT_EQ(shorten_middle("track07.aac", 7), "tra…aac");
    EXPECT_EQ(shorten_middle("track07.aac", 11), "track07.aac");
    // Wide characters take two columns each.
    EXPECT_EQ(text_columns("日本語"), 6u);
    EXPECT_EQ(shorten_middle("日本語日本語", 7), "日…本語");
}

TEST(ProgressLine, TimesAsAPersonSaysThem) {
    EXPECT_EQ(format_duration(0.46), "0.5 s");
    EXPECT_EQ(format_duration(8.03), "8.0 s");
    EXPECT_EQ(format_duration(2470), "41 min 10 s");
    EXPECT_EQ(format_duration(7265), "2 h 1 min");
    EXPECT_EQ(format_timestamp(8.026), "0:00:08.026");
    EXPECT_EQ(format_timestamp(2276.5), "0:37:56.500");
    EXPECT_EQ(format_timestamp(36000), "10:00:00.000");
}
