// The chapters of an MP4 file (an audiobook's M4B): a QuickTime chapter track that the audio
// track references through tref/chap (text samples, one per chapter, timed by the track's
// sample durations), else the Nero chapter list moov/udta/chpl (starts in units of 100 ns).
// Times become samples of the decoded output through the gapless length's own conversion.
#pragma once

#include "common/stream_report.h"
#include "frame_format.h"
#include "transport/mp4_reader.h"

// Fills `out` from the file `r` reads (open on its track), for frames of `format`. A chapter
// track that cannot be read is named in out.problem and the Nero list used instead, when there
// is one.
void mp4_read_chapters(const mp4_reader &r, const frame_format &format, in_chapter_list &out);

// Puts a list of raw starts (output samples) in order: clamped to the length, sorted (a stable
// sort: of equal starts the first listed stays), repeats dropped, empty titles named "Chapter
// N". Sets out.problem when the list had to change and says nothing else was.
void mp4_order_chapters(in_chapter_list &out);
