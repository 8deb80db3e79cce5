/*
 * Moves chapters from an input plug-in's fixed-size list into strings and vectors, and from there
 * into text lines, ID3v2 frames or file names. Positions stay in samples until chapter_ms converts
 * them, both for the listing and for the frames, so the two show the same rounded times.
 */
#include "chapters.h"

#include <cstdio>
#include <memory>

#include <taglib/chapterframe.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/tableofcontentsframe.h>
#include <taglib/textidentificationframe.h>

#include "common/stream_report.h"
#include "platform/dynlib.h"
#include "plugins.h"
#include "progress.h"

book_chapters read_chapters(const input_plugin &in) {
    book_chapters out;
    const auto get = reinterpret_cast<ht_in_get_chapters_fn>(
        in.library ? platform_find_symbol(in.library, "ht_in_get_chapters") : nullptr);
    if (!get) return out;
    auto list = std::make_unique<in_chapter_list>();
    if (get(list.get()) == 0) return out;
    // Terminators are forced into the last byte of problem and of each title, so a field filled to
    // its end is not read beyond it.
    list->problem[sizeof list->problem - 1] = '\0';
    out.problem = list->problem;
    out.length = list->length;
    out.form = list->form == IN_CHAPTERS_NERO    ? "Nero chapter list"
               : list->form == IN_CHAPTERS_TRACK ? "QuickTime chapter track"
                                                 : "";
    const uint32_t count = list->count < IN_MAX_CHAPTERS ? list->count : IN_MAX_CHAPTERS;
    for (uint32_t i = 0; i < count; ++i) {
        in_chapter &c = list->chapters[i];
        c.title[sizeof c.title - 1] = '\0';
        out.list.push_back({c.start, c.title});
    }
    return out;
}

uint32_t chapter_ms(uint64_t samples, uint32_t rate) {
    if (rate == 0) return 0;
    // Adding half the rate rounds to nearest: 1000 samples at 44100 Hz give 1022050 / 44100 = 23
    // ms, where the exact value is 22.68.
    const uint64_t ms = (samples * 1000 + rate / 2) / rate;
    return ms > 0xFFFFFFFEu ? 0xFFFFFFFEu : uint32_t(ms);
}

std::string chapter_time(uint64_t samples, uint32_t rate) {
    return format_timestamp(chapter_ms(samples, rate) / 1000.0);
}

std::vector<std::string> chapter_lines(const book_chapters &c, uint32_t rate) {
    std::vector<std::string> lines;
    if (c.list.empty()) return lines;
    lines.push_back("  chapters     " + std::to_string(c.list.size()) + " (" + c.form + ")");
    for (const book_chapter &ch : c.list)
        lines.push_back("    " + chapter_time(ch.start, rate) + "  " + ch.title);
    return lines;
}

bool write_mp3_chapters(const std::string &path, const book_chapters &c, uint64_t total,
                        uint32_t rate, std::string &problem) {
    if (c.list.empty()) return true;
    TagLib::MPEG::File file(path.c_str(), false);
    if (!file.isOpen() || file.readOnly()) {
        problem = "cannot open " + path + " to write its chapters";
        return false;
    }
    TagLib::ID3v2::Tag *tag = file.ID3v2Tag(true);
    // Chapters from an earlier run would otherwise stay beside the new ones.
    tag->removeFrames("CHAP");
    tag->removeFrames("CTOC");
    // The frames are created with new and not deleted here: the tag takes ownership in addFrame,
    // and a chapter frame owns its embedded title.
    auto *toc = new TagLib::ID3v2::TableOfContentsFrame("toc");
    toc->setIsTopLevel(true);
    toc->setIsOrdered(true);
    for (size_t i = 0; i < c.list.size(); ++i) {
        const TagLib::ByteVector id(("chp" + std::to_string(i + 1)).c_str());
        // A chapter ends where the next begins, the last at total: starts 0 and 441000 of 882000
        // samples at 44100 Hz give 0 to 10000 and 10000 to 20000 ms.
        const uint64_t end = i + 1 < c.list.size() ? c.list[i + 1].start : total;
        // ID3v2.3, the version saved below, has no UTF-8 text encoding.
        auto *title = new TagLib::ID3v2::TextIdentificationFrame("TIT2", TagLib::String::UTF16);
        title->setText(TagLib::String(c.list[i].title, TagLib::String::UTF8));
        TagLib::ID3v2::FrameList embedded;
        embedded.append(title);
        // No byte offsets: the times alone place a chapter.
        auto *chap = new TagLib::ID3v2::ChapterFrame(id, chapter_ms(c.list[i].start, rate),
                                                     chapter_ms(end, rate), 0xFFFFFFFFu,
                                                     0xFFFFFFFFu, embedded);
        tag->addFrame(chap);
        toc->addChildElement(id);
    }
    tag->addFrame(toc);
    // Only the ID3v2 tag is kept: StripOthers removes an ID3v1 or APE tag from the file.
    if (!file.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripOthers, TagLib::ID3v2::v3,
                   TagLib::File::DoNotDuplicate)) {
        problem = "cannot write the chapters into " + path;
        return false;
    }
    return true;
}

std::string chapter_file_name(size_t index, size_t count, const std::string &title) {
    char number[16];
    std::snprintf(number, sizeof number, count >= 100 ? "%03zu" : "%02zu", index + 1);
    std::string name;
    for (char ch : title) {
        // Where char is signed, the bytes of a UTF-8 character are negative; without the test for
        // ch >= 0 they would pass for control characters and be replaced.
        const bool bad = ch == '/' || ch == '\\' || ch == ':' || ch == '*' || ch == '?' ||
                         ch == '"' || ch == '<' || ch == '>' || ch == '|' || (ch >= 0 && ch < 0x20);
        name += bad ? '_' : ch;
    }
    // No name that is hidden, or that a file system trims.
    while (!name.empty() && (name.back() == ' ' || name.back() == '.')) name.pop_back();
    if (name.size() > 200) {
        // Steps back over continuation bytes: for a three-byte character at 199 to 201 the cut
        // moves from 200 to 199, dropping it whole.
        size_t cut = 200;
        while (cut > 0 && (uint8_t(name[cut]) & 0xC0) == 0x80) --cut; // a whole character
        name.resize(cut);
    }
    return std::string(number) + " - " + name + ".mp3";
}
