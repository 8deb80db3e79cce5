// An audiobook's chapters as plughost uses them: read from the input plug-in (its export
// ht_in_get_chapters, for an MP4 file), listed by `info`, written into an MP3 as ID3v2 chapter
// frames (CHAP) under a table of contents (CTOC), and the cut points of `mp3 --split-chapters`.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct input_plugin;

struct book_chapter {
    uint64_t start; // samples of the decoded output
    std::string title;
};

struct book_chapters {
    std::vector<book_chapter> list; // in order, each inside the stream
    uint64_t length = 0;            // the stream's decoded length, samples (0 when not known)
    std::string form;               // "Nero chapter list", "QuickTime chapter track" or ""
    std::string problem;            // what was wrong with the file's chapters, or ""
};

// The chapters of the stream open in `in` (none for a plug-in without the export or a stream
// without chapters). Asked before the stream is decoded.
book_chapters read_chapters(const input_plugin &in);

// "1:02:03.456" for a sample position at `rate` (as `info` shows lengths).
std::string chapter_time(uint64_t samples, uint32_t rate);

// The millisecond at which a sample position lies on the MP3's timeline, rounded to nearest.
uint32_t chapter_ms(uint64_t samples, uint32_t rate);

// The lines `info` prints under the stream's facts (none without chapters).
std::vector<std::string> chapter_lines(const book_chapters &c, uint32_t rate);

// Adds a CHAP frame per chapter ("chp1"..., start and end in ms, the title as its TIT2) and a
// CTOC frame listing them in order to the ID3v2 tag of the MP3 at `path` (creating the tag when
// it has none), for a stream of `total` samples at `rate`; false with `problem` set when the file
// cannot be rewritten.
bool write_mp3_chapters(const std::string &path, const book_chapters &c, uint64_t total,
                        uint32_t rate, std::string &problem);

// The file name of a chapter's MP3 in a split book: "NN - Title.mp3", NN from 01 (three digits
// from 100 chapters on), with the characters a file name cannot hold replaced.
std::string chapter_file_name(size_t index, size_t count, const std::string &title);
