/*
 * Checks make_output_name, which turns a source path into the path of the .mp3 file written beside
 * it. One test pairs each accepted source with the exact name expected, including dots in folder
 * names and hidden files. The other lists sources that must be refused, where the answer is false
 * and the output string comes back empty. The cases share no state.
 */
#include "outplug/output_name.h"

#include <gtest/gtest.h>

namespace {

TEST(OutputName, ReplacesTheExtensionOfTheFileNamePart) {
    struct name_case {
        const char *source;
        const char *expected;
    };
    const name_case cases[] = {
        {"song.wav", "song.mp3"},
        {"/music/track.aac", "/music/track.mp3"},
        {"/a.b/song", "/a.b/song.mp3"}, // a '.' in a folder name is no extension
        {"/a.b/song.aac", "/a.b/song.mp3"},
        {"song", "song.mp3"},
        {"s", "s.mp3"},
        {"song.", "song.mp3"},
        {"a.tar.gz", "a.tar.mp3"},
        {"/x/.hidden", "/x/.hidden.mp3"},
        {"/x/.hidden.aac", "/x/.hidden.mp3"},
        {"song.mp3.aac", "song.mp3.mp3"},
#if defined(_WIN32)
        {"C:\\a.b\\song", "C:\\a.b\\song.mp3"},
        {"C:\\music\\track.aac", "C:\\music\\track.mp3"},
#else
        {"C:\\a.b\\song", "C:\\a.mp3"}, // '\' is an ordinary character here
#endif
    };
    for (const name_case &c : cases) {
        std::string out;
        EXPECT_TRUE(make_output_name(c.source, out)) << c.source;
        EXPECT_EQ(out, c.expected) << c.source;
    }
    // No fixed limit on the length.
    std::string deep(5000, 'd');
    std::string out;
    ASSERT_TRUE(make_output_name("/" + deep + "/x.aac", out));
    EXPECT_EQ(out, "/" + deep + "/x.mp3");
}

TEST(OutputName, RefusesSourcesWithoutAFileNameOrThatAreMp3Files) {
    for (const char *source : {"", "/music/", "song.mp3", "/a/SONG.MP3", "x.Mp3", ".mp3"}) {
        // Starts non-empty, so a refusal has to clear the string and not merely leave it alone.
        std::string out = "stale";
        EXPECT_FALSE(make_output_name(source, out)) << source;
        EXPECT_TRUE(out.empty()) << source;
    }
}

} // namespace
