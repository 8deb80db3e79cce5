// What the report tells of a stream beyond its decoding, for a host that shows it: the form
// and its header layout or brand, the profile, the bit rate and the length. Most of it is known
// at open; the rest is completed when the report is asked for, so that the host application,
// which never asks, pays nothing for it.
#pragma once

#include <cstdint>

#include "common/stream_report.h"

struct decoder;

struct stream_facts {
    uint64_t data_start; // source offset of the first frame or raw data block
    bool scanned;        // an ADTS, LOAS or transport stream has been walked
};

// At open, once the form has found the stream's start (before any unit is read): where its
// frames or blocks begin.
void note_stream_start(decoder &d);

// At the end of a successful open, the frame format decided: form, profile, the bit rate the
// stream states, an MP4 track's length.
void note_stream_facts(decoder &d);

// Into a report being handed out: an ADTS stream's exact length, average bit rate and cut last
// frame (its headers walked on the first call after an open), and for a stream without either,
// the average bit rate and an estimate of the length from the blocks decoded so far.
void complete_stream_facts(decoder &d, in_stream_report &report);
