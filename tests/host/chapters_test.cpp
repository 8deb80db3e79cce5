// A book's chapters as plughost writes them: the ID3v2 frames read back with TagLib (a
// top-level, ordered table of contents naming every chapter, each chapter's times in ms and its
// title), written again over the old ones; chapter times as shown; chapter file names.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <unistd.h>

#include <taglib/chapterframe.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/tableofcontentsframe.h>

#include "host/chapters.h"

namespace {

// A few seconds of MP3 from lame, to write chapters into.
std::string make_mp3(const std::string &name) {
    const std::string path = "/tmp/chapters_test." + std::to_string(::getpid()) + "." + name;
    const std::string command = "ffmpeg -v error -y -f lavfi -i sine=d=3 -f wav - | lame --quiet "
                                "- '" +
                                path + "'";
    EXPECT_EQ(std::system(command.c_str()), 0);
    return path;
}

} // namespace

TEST(Chapters, WrittenAsATableOfContentsAndChapterFrames) {
    const std::string mp3 = make_mp3("toc.mp3");
    book_chapters book;
    book.list = {{0, "One"}, {22050, "Twö"}, {88200 + 23, "Three"}};
    std::string problem;
    // Written twice: the second set replaces the first.
    ASSERT_TRUE(write_mp3_chapters(mp3, book, 132300, 44100, problem)) << problem;
    book.list[1].title = "Two";
    ASSERT_TRUE(write_mp3_chapters(mp3, book, 132300, 44100, problem)) << problem;

    TagLib::MPEG::File file(mp3.c_str());
    TagLib::ID3v2::Tag *tag = file.ID3v2Tag();
    ASSERT_NE(tag, nullptr);
    const TagLib::ID3v2::FrameList tocs = tag->frameList("CTOC");
    ASSERT_EQ(tocs.size(), 1u);
    const auto *toc = dynamic_cast<TagLib::ID3v2::TableOfContentsFrame *>(tocs.front());
    ASSERT_NE(toc, nullptr);
    EXPECT_TRUE(toc->isTopLevel());
    EXPECT_TRUE(toc->isOrdered());
    ASSERT_EQ(toc->entryCount(), 3u);
    const TagLib::ID3v2::FrameList chaps = tag->frameList("CHAP");
    ASSERT_EQ(chaps.size(), 3u);
    const struct {
        const char *id, *title;
        unsigned start, end;
    } want[] = {{"chp1", "One", 0, 500}, {"chp2", "Two", 500, 2001}, {"chp3", "Three", 2001, 3000}};
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(want[i].id);
        EXPECT_EQ(toc->childElements()[unsigned(i)], TagLib::ByteVector(want[i].id));
        const auto *chap = dynamic_cast<TagLib::ID3v2::ChapterFrame *>(chaps[unsigned(i)]);
        ASSERT_NE(chap, nullptr);
        EXPECT_EQ(chap->elementID(), TagLib::ByteVector(want[i].id));
        EXPECT_EQ(chap->startTime(), want[i].start);
        EXPECT_EQ(chap->endTime(), want[i].end);
        const TagLib::ID3v2::FrameList titles = chap->embeddedFrameList("TIT2");
        ASSERT_EQ(titles.size(), 1u);
        EXPECT_EQ(titles.front()->toString().to8Bit(true), want[i].title);
    }
    std::remove(mp3.c_str());
}

TEST(Chapters, TimesAndFileNames) {
    EXPECT_EQ(chapter_time(0, 44100), "0:00:00.000");
    EXPECT_EQ(chapter_time(44100 * 3725 + 22, 44100), "1:02:05.000"); // 22 samples round down
    EXPECT_EQ(chapter_time(23, 44100), "0:00:00.001");                // 0.52 ms rounds up
    EXPECT_EQ(chapter_ms(48000 * 2 + 24, 48000), 2001u);
    EXPECT_EQ(chapter_file_name(0, 12, "Intro"), "01 - Intro.mp3");
    EXPECT_EQ(chapter_file_name(99, 120, "A/B: \"C\"?*"), "100 - A_B_ _C___.mp3");
    EXPECT_EQ(chapter_file_name(2, 3, "Ends in dots. . "), "03 - Ends in dots.mp3");
    EXPECT_EQ(chapter_file_name(0, 1, "Tab\there"), "01 - Tab_here.mp3");
}
