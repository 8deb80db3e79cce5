// A walk over a transport stream without decoding it: its packets read once, in order, beside
// the decoder's own reader; the chosen stream's payload (packet headers, adaptation fields and
// PES headers stripped) framed by the same ADTS or LOAS framing, and its lost packets accounted
// for by the same count of lost frames against the time stamps, as the decode does; each unit
// counted and passed over. It gives the number of frames the decode delivers, silence for lost
// packets included.
#pragma once

#include <cstdint>

#include "file_reader.h"

struct ts_scan_result {
    uint64_t units;        // frames delivered: decoded ones and the silence of lost ones
    uint64_t frame_bytes;  // bytes of the frames framed (the payload less what lies between)
    uint32_t lost_packets; // packets of the stream lost or damaged
};

// Walks the transport stream of `file` from its start, reading through `file` beside its window
// (which stays as it is). False when it is not a transport stream with AAC audio or no memory
// is left for the walk's own reader.
bool ts_scan(file_reader &file, ts_scan_result &out);
