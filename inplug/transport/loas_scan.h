// A header-only walk over a LOAS stream: from its first element to the end of the file, element
// by element by the length after each sync word, reading nothing of the payloads. It gives the
// stream's length and average bit rate, and tells whether the file ends inside an element. The
// StreamMuxConfigs in band are read as the framing reads them: they say how many frames each
// element holds, and one of another rate or object type ends the stream there.
#pragma once

#include <cstdint>

#include "file_reader.h"

struct loas_scan_result {
    uint64_t elements;      // AudioMuxElements the walk met (damaged ones too, where the next
                            // element's position shows their length)
    uint64_t frames;        // the frames they hold, as the decoder delivers them
    uint64_t element_bytes; // bytes of those elements
    uint32_t resyncs;       // places where the next element had to be searched for
    bool form_changed;      // the walk ended on a StreamMuxConfig of another rate or object type
    uint32_t cut_frames;    // frames of a last element that the end of the file cuts short
};

// Walks the elements from source offset `start`, where the stream's first element begins.
// Reads through `r` beside its window, which stays as it is.
void loas_scan(file_reader &r, uint64_t start, loas_scan_result &out);
