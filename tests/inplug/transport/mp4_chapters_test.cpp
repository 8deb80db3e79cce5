// An audiobook's chapters in both forms ffmpeg writes (tests/fixtures/chapters, made by
// scripts/make-chapter-fixtures): each file's list against ffprobe's (chapters.tsv), times in
// output samples after the edit list; lists put in order; a damaged chapter track ignored.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include "mp4_files.h"
#include "transport/mp4_chapters.h"

namespace {

const std::string folder = std::string(AACPLUG_FIXTURES) + "/chapters/";

struct probed {
    uint64_t length = 0;
    std::vector<std::pair<uint64_t, std::string>> chapters; // ms, title
};

// chapters.tsv: file, length in samples, start in ms, title ("-" for a file without).
std::map<std::string, probed> load_probed() {
    std::map<std::string, probed> out;
    std::ifstream in(folder + "chapters.tsv");
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::stringstream row(line);
        std::string file, length, start, title;
        std::getline(row, file, '\t');
        std::getline(row, length, '\t');
        std::getline(row, start, '\t');
        std::getline(row, title);
        probed &p = out[file];
        p.length = std::stoull(length);
        if (start != "-") p.chapters.emplace_back(std::stoull(start), title);
    }
    return out;
}

struct read_file_chapters {
    bytes data;
    memory_bytes m{};
    byte_source src{};
    std::unique_ptr<mp4_reader> r = std::make_unique<mp4_reader>();
    std::unique_ptr<in_chapter_list> list = std::make_unique<in_chapter_list>();
    explicit read_file_chapters(bytes d) : data(std::move(d)) {
        m = memory_bytes{data.data(), data.size()};
        src = memory_byte_source(m);
        EXPECT_EQ(mp4_open(*r, src), mp4_open_result::ok) << r->message;
        mp4_read_chapters(*r, core_frame_format(int32_t(r->config.sample_rate)), *list);
    }
};

uint64_t samples_of_ms(uint64_t ms) {
    return ms * 44100 / 1000;
}

} // namespace

// Both forms, each alone: the starts at the sample ffprobe's milliseconds give (44100 Hz, the
// 1024 samples of priming already dropped), the titles in UTF-8, the length the edit list's.
TEST(Mp4Chapters, ReadsTheChapterTrackAndTheNeroListAsFfprobeDoes) {
    const auto probe = load_probed();
    struct form_case {
        const char *file;
        int32_t form;
    };
    for (const form_case &c :
         {form_case{"book.m4b", IN_CHAPTERS_TRACK}, form_case{"book.track.m4b", IN_CHAPTERS_TRACK},
          form_case{"book.nero.m4b", IN_CHAPTERS_NERO}, form_case{"notes.m4a", IN_CHAPTERS_NONE}}) {
        SCOPED_TRACE(c.file);
        read_file_chapters f(read_file(folder + c.file));
        const probed &p = probe.at(c.file);
        EXPECT_EQ(f.list->form, c.form);
        EXPECT_EQ(f.list->length, p.length);
        EXPECT_STREQ(f.list->problem, "");
        ASSERT_EQ(f.list->count, p.chapters.size());
        for (size_t i = 0; i < p.chapters.size(); ++i) {
            EXPECT_EQ(f.list->chapters[i].start, samples_of_ms(p.chapters[i].first)) << i;
            EXPECT_EQ(f.list->chapters[i].title, p.chapters[i].second) << i;
        }
    }
}

// A list out of order, with a repeated start, a start past the end and an empty title comes
// out ordered, clamped and named; a chapter track whose text lies outside the file is named
// and ignored (the Nero list is used when there is one).
TEST(Mp4Chapters, PutsBadListsInOrderAndIgnoresADamagedTrack) {
    read_file_chapters bad(read_file(folder + "book.badlist.m4b"));
    ASSERT_EQ(bad.list->count, 3u);
    const std::pair<uint64_t, const char *> want[] = {
        {0, "Chapter 1"}, {1500, "Second"}, {3250, "Third"}};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(bad.list->chapters[i].start, samples_of_ms(want[i].first)) << i;
        EXPECT_STREQ(bad.list->chapters[i].title, want[i].second) << i;
    }
    EXPECT_NE(std::string(bad.list->problem).find("put in order"), std::string::npos);

    read_file_chapters track(read_file(folder + "book.badtrack.m4b"));
    EXPECT_EQ(track.list->form, IN_CHAPTERS_NERO);
    EXPECT_EQ(track.list->count, 4u);
    EXPECT_EQ(std::string(track.list->problem),
              "the chapter track is damaged (a chapter's text lies outside the file): its "
              "chapters are ignored");
    // Without the Nero list beside it: no chapters, and the damage named.
    bytes data = read_file(folder + "book.badtrack.m4b");
    const std::string chpl = "chpl";
    auto at = std::search(data.begin(), data.end(), chpl.begin(), chpl.end());
    ASSERT_NE(at, data.end());
    std::copy_n("free", 4, at);
    read_file_chapters alone(std::move(data));
    EXPECT_EQ(alone.list->count, 0u);
    EXPECT_EQ(alone.list->form, IN_CHAPTERS_NONE);
    EXPECT_NE(std::string(alone.list->problem).find("damaged"), std::string::npos);
}

// A chapter track's text may be UTF-16 after a byte-order mark.
TEST(Mp4Chapters, ReadsUtf16Titles) {
    bytes data = read_file(folder + "book.track.m4b");
    const std::string first("\x00\x07Opening", 9);
    auto at = std::search(data.begin(), data.end(), first.begin(), first.end());
    ASSERT_NE(at, data.end());
    const uint8_t utf16[] = {0, 10, 0xFE, 0xFF, 0, 'O', 0, 'p', 0, 'e', 0x20, 0xAC};
    std::copy(std::begin(utf16), std::end(utf16), at);
    read_file_chapters f(std::move(data));
    ASSERT_EQ(f.list->count, 4u);
    EXPECT_STREQ(f.list->chapters[0].title, "Ope€");
}
