// Recognises files that are plainly not AAC from their first bytes, so that a misnamed MP3, WAV
// or Ogg file is refused at open with a word on what it is, instead of being searched for frames
// that are not there.
#pragma once

#include <cstddef>
#include <cstdint>

// What the bytes at the start of a file look like ("MP3", "WAV", "Ogg", ...), or null when
// nothing is recognised (the file may still hold AAC).
const char *foreign_content_kind(const uint8_t *p, size_t n);
