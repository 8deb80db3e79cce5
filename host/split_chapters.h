// `plughost mp3 --split-chapters`: an audiobook decoded once and written as one MP3 per chapter
// into a folder named after it ("NN - Title.mp3"), each cut at its chapter's first sample, so
// the files' samples are the book's, none lost and none twice; each carries the book's tags
// with the chapter's title, its track number of the whole and the cover.
#pragma once

#include <string>

#include "commands.h"

enum class split_result { done, failed, no_chapters };

// The folder the chapters of `file` (as the user named it) go to: in --out-dir, else beside the
// source, named after the source without its extension.
std::string chapter_folder(const host_options &opt, const std::string &file);

// Converts `file` chapter by chapter, as a job of the batch runner; no_chapters (nothing
// written) for a file without them.
split_result split_chapters(const host_options &opt, const std::string &file);
