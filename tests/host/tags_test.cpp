// Tags read with TagLib from every place a stream carries them, and written into an MP3 as an
// ID3v2.3 tag that TagLib and ffprobe read back the same, cover bytes and Unicode text intact.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <unistd.h>

#include "host/tags.h"

namespace {

const std::string tags_dir = std::string(AACPLUG_FIXTURES) + "/tags/";
const std::string title = "Ünïcødé ✓ 日本語";

// Binary mode keeps the bytes exact. A file that cannot be opened gives an empty string, not an
// error, so callers check the size where that matters.
std::string slurp(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Field names in capitals (as an ID3v2 tag read back gives them) and their first values.
std::map<std::string, std::string> fields_of(const source_tags &t) {
    std::map<std::string, std::string> m;
    for (const tag_field &f : t.fields) {
        std::string key = f.key;
        // The cast keeps bytes above 127 from reaching toupper as negative values, which is
        // undefined. In the default C locale those bytes stay as they are, so only the ASCII
        // letters of a UTF-8 key change.
        for (char &c : key) c = char(std::toupper(uint8_t(c)));
        // Keys that differ only in case fall together here, and the later field wins.
        m[key] = f.values.empty() ? "" : f.values[0];
    }
    return m;
}

// ffprobe's view of a file's tags.
std::map<std::string, std::string> ffprobe_tags(const std::string &path) {
    std::map<std::string, std::string> m;
    const std::string command = "ffprobe -v error -show_entries format_tags -of "
                                "default=noprint_wrappers=1 " +
                                path;
    // If ffprobe cannot be run the map stays empty, so the comparisons in the caller fail instead
    // of being skipped.
    if (std::FILE *p = popen(command.c_str(), "r")) {
        char line[4096];
        while (std::fgets(line, sizeof line, p)) {
            std::string s(line);
            if (!s.empty() && s.back() == '\n') s.pop_back();
            // The first equals sign ends the key, so a value may hold more of them. For
            // "TAG:title=abc" eq is 9, the key is the 5 characters from offset 4, and the value is
            // "abc".
            const size_t eq = s.find('=');
            if (s.rfind("TAG:", 0) == 0 && eq != std::string::npos)
                m[s.substr(4, eq - 4)] = s.substr(eq + 1);
        }
        pclose(p);
    }
    return m;
}

} // namespace

TEST(Tags, ReadFromEveryPlace) {
    const std::string cover = slurp(tags_dir + "cover.png");
    ASSERT_GT(cover.size(), 100u);
    struct read_case {
        const char *file, *title, *artist, *track;
        bool full, has_cover;
    };
    // The c_str pointers stay valid because title lives as long as the program. Rows with full
    // unset are compared on title, artist and track alone; the ID3v1 row expects a bare "3", as
    // that form stores the track as one number with no total.
    const read_case cases[] = {
        {"id3v24.aac", title.c_str(), "Ärtist Ω", "3/12", true, true},
        {"id3v23.aac", title.c_str(), "Ärtist Ω", "3/12", true, false},
        {"id3v22.aac", "Tïtle 2.2", "Artist 2.2", "3/12", false, false},
        {"ape.aac", title.c_str(), "Ärtist Ω", "3/12", true, true},
        {"id3v1.aac", "Tïtle v1", "Ärtist v1", "3", false, false},
        {"tagged.m4a", title.c_str(), "Ärtist Ω", "3/12", true, true},
    };
    for (const read_case &c : cases) {
        SCOPED_TRACE(c.file);
        source_tags t;
        std::string problem;
        ASSERT_TRUE(read_tags(tags_dir + c.file, t, problem)) << problem;
        auto f = fields_of(t);
        // A field that was not read is inserted here as an empty string, so it shows up as a
        // failed comparison.
        EXPECT_EQ(f["TITLE"], c.title);
        EXPECT_EQ(f["ARTIST"], c.artist);
        EXPECT_EQ(f["TRACKNUMBER"], c.track);
        if (c.full) {
            EXPECT_EQ(f["ALBUMARTIST"], "Various");
            EXPECT_EQ(f["ALBUM"], "Albüm");
            EXPECT_EQ(f["DISCNUMBER"], "1/2");
            EXPECT_EQ(f["DATE"], "2019");
            EXPECT_EQ(f["GENRE"], "Jazz");
            EXPECT_EQ(f["COMMENT"], "A comment");
            EXPECT_EQ(f["COMPOSER"], "Cömposer");
        }
        // An ASSERT, since pictures[0] below must exist.
        ASSERT_EQ(t.pictures.size(), c.has_cover ? 1u : 0u);
        if (c.has_cover) {
            EXPECT_EQ(t.pictures[0].mime, "image/png");
            // Compared inside EXPECT_TRUE so that a mismatch does not print the whole image.
            EXPECT_TRUE(t.pictures[0].data == cover);
        }
    }
    source_tags t;
    std::string problem;
    // A stream without tags counts as a successful read with an empty result, unlike a tag that is
    // there but damaged.
    EXPECT_TRUE(read_tags(tags_dir + "plain.aac", t, problem));
    EXPECT_TRUE(t.empty());
    // The iTunes freeform entries of an MP4 file come along by their names.
    ASSERT_TRUE(read_tags(tags_dir + "tagged.m4a", t, problem));
    EXPECT_EQ(fields_of(t)["MOOD"], "Calm ☾");
    bool catalog = false;
    // Looks through the raw fields, because fields_of would change the spelling of the key that is
    // being checked.
    for (const tag_field &f : t.fields)
        catalog = catalog ||
                  (f.key == "Catalog Nümber" && f.values == std::vector<std::string>{"CAT-0042"});
    EXPECT_TRUE(catalog) << "a freeform entry TagLib has no name for, spelt as it is";
}

TEST(Tags, DamagedTagIsReported) {
    // A header whose size bytes are not syncsafe, and one whose frames are overwritten.
    const std::string plain = slurp(tags_dir + "plain.aac");
    std::string tagged = slurp(tags_dir + "id3v24.aac");
    // The length of 10 is given because the literal holds zero bytes, at which the string would
    // otherwise end.
    const std::string bad_header = std::string("ID3\3\0\0\xff\xff\xff\xff", 10) + plain;
    // Overwrites bytes 10 to 39, just after the ten-byte tag header, so the header still reads
    // well and the fault lies in the frames. The replacement changes tagged itself.
    const std::string bad_frames = tagged.replace(10, 30, 30, '\xff');
    for (const std::string &bytes : {bad_header, bad_frames}) {
        const std::string path = "/tmp/tags_test." + std::to_string(::getpid()) + ".aac";
        // The unnamed stream closes at the end of this statement, so the bytes are in the file
        // before read_tags opens it.
        std::ofstream(path, std::ios::binary) << bytes;
        source_tags t;
        std::string problem;
        EXPECT_FALSE(read_tags(path, t, problem));
        EXPECT_EQ(problem, "its ID3v2 tag cannot be read");
        std::remove(path.c_str());
    }
}

TEST(Tags, WrittenIntoAnMp3AsId3v23) {
    // An MP3 as the output plug-in writes it, its Xing/LAME frame first.
    const std::string dir = "/tmp/tags_test." + std::to_string(::getpid());
    const std::string mp3 = dir + "/plain.mp3";
    const std::string make = std::string(AACPLUG_BUILD_DIR) +
                             "/bin/plughost mp3 -q --no-tags --out-dir " + dir + " " + tags_dir +
                             "plain.aac";
    // The folder is not made here, so plughost has to create it for the --out-dir option.
    ASSERT_EQ(std::system(make.c_str()), 0);
    const std::string before = slurp(mp3);
    for (const char *source : {"id3v24.aac", "tagged.m4a"}) {
        SCOPED_TRACE(source);
        // Each round starts again from the untagged bytes, so the second source cannot pass on
        // tags left by the first.
        std::ofstream(mp3, std::ios::binary) << before;
        source_tags in, back;
        std::string problem;
        ASSERT_TRUE(read_tags(tags_dir + source, in, problem));
        ASSERT_TRUE(write_mp3_tags(mp3, in, problem)) << problem;
        const std::string after = slurp(mp3);
        ASSERT_GT(after.size(), 10u);
        EXPECT_EQ(after.substr(0, 4), "ID3\3") << "an ID3v2.3 tag in front";
        // The size is stored as four bytes of 7 bits each and leaves out the ten-byte header:
        // bytes 0, 0, 2, 1 give 2 * 128 + 1 = 257, so the audio would start at 267.
        const size_t tag_bytes = 10 + (size_t(after[6]) << 21 | size_t(after[7]) << 14 |
                                       size_t(after[8]) << 7 | size_t(after[9]));
        EXPECT_TRUE(after.substr(tag_bytes) == before) << "the audio, Xing frame first, unchanged";

        ASSERT_TRUE(read_tags(mp3, back, problem)) << problem;
        auto want = fields_of(in), got = fields_of(back);
        // These two are dropped from the expected side only, so with the size check below the
        // written tag must not carry them.
        want.erase("ENCODING");
        want.erase("ENCODEDBY");
        for (const auto &[key, value] : want) EXPECT_EQ(got[key], value) << key;
        // Catches fields that the writer added, which the loop over the wanted ones cannot see.
        EXPECT_EQ(got.size(), want.size());
        ASSERT_EQ(back.pictures.size(), 1u);
        EXPECT_TRUE(back.pictures[0].data == in.pictures[0].data);
        EXPECT_EQ(back.pictures[0].mime, "image/png");

        // A second reader that shares no code with TagLib, so an error made alike in writing and
        // reading back would still show.
        auto probe = ffprobe_tags(mp3);
        EXPECT_EQ(probe["title"], title);
        EXPECT_EQ(probe["artist"], "Ärtist Ω");
        EXPECT_EQ(probe["album_artist"], "Various");
        EXPECT_EQ(probe["track"], "3/12");
        EXPECT_EQ(probe["disc"], "1/2");
        EXPECT_EQ(probe["date"], "2019");
        EXPECT_EQ(probe["composer"], "Cömposer");
        // The freeform names must keep their spelling in the MP3 too, which the capitalised keys
        // compared above cannot prove.
        if (std::string(source) == "tagged.m4a") {
            EXPECT_EQ(probe["Catalog Nümber"], "CAT-0042");
            EXPECT_EQ(probe["MOOD"], "Calm ☾");
        }
    }
    std::remove(mp3.c_str());
    ::rmdir(dir.c_str());
}
