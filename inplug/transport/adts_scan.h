// A header-only walk over an ADTS stream: from its first frame to the end of the file, frame by
// frame by the length fields, reading nothing of the raw data blocks. It gives the stream's
// exact length and average bit rate in a fraction of the time a decode takes, and tells whether
// the file ends inside a frame.
#pragma once

#include <cstdint>

#include "file_reader.h"
#include "stream_headers.h"

struct adts_scan_result {
    uint64_t blocks;      // raw data blocks the walk met (of damaged frames too, where the
                          // next frame's position shows their length)
    uint64_t frame_bytes; // bytes of the frames walked
    uint32_t resyncs;     // places where the next frame had to be searched for
    int32_t cut_blocks;   // blocks of a last frame that the end of the file cuts short
    bool form_changed;    // the walk ended where frames of another form begin
};

// Walks the frames from source offset `start`, where a frame with header `first` (of
// `layout_bits`) begins. Reads through `r` beside its window, which stays as it is.
void adts_scan(file_reader &r, uint64_t start, int layout_bits, const adts_header &first,
               adts_scan_result &out);
