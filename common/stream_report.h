// What the input plug-in can tell a host beyond the plug-in protocol: how many blocks it
// concealed (delivered as silence because they were damaged) and why the stream ended. The
// host application of the protocol never asks; plughost does, through the export
// ht_in_get_report, to tell its user what was not decoded.
#pragma once

#include <cstdint>

#include "common/plugin_protocol.h"

enum in_end_reason : int32_t {
    IN_END_NONE = 0,        // still decoding, or the source ended where its data did
    IN_END_FORM_CHANGE = 1, // frames with another sampling rate or layout form follow
    IN_END_UNDECODABLE = 2, // a block of a stream without sync words could not be decoded
    IN_END_REFUSED = 3,     // the open was refused; `message` says why
    IN_END_CUT_SHORT = 4,   // an MP4 track ends early: a sample lies outside the file, or its
                            // tables are damaged
};

struct in_stream_report {
    uint32_t blocks_decoded;        // blocks delivered as decoded audio
    uint32_t blocks_concealed;      // blocks delivered as silence of their duration
    uint32_t first_concealed_block; // block index (since open) of the first concealed block
    uint32_t last_concealed_block;  // and of the last
    int32_t frame_samples;          // samples per channel of every block delivered (at the
                                    // host's sample rate): 1024, or 2048 with SBR
    int32_t end_reason;             // in_end_reason
    int32_t rest_sample_rate;       // IN_END_FORM_CHANGE: sampling rate of what follows, or 0
    uint64_t end_offset;            // source offset where decoding stopped
    uint64_t bytes_left;            // source bytes from there to the end of the file
    char message[160];              // the last line the plug-in wrote (a refusal's reason), or ""
    // The stream's own channel layout, e.g. "5.1, mixed down to stereo": of its last decoded
    // frame, or before any frame what the stream's headers say; "" when they say nothing.
    char source_layout[48];
    // A container's stream in one line (container, object type, rate, channels, exact length),
    // or "" for a bare stream.
    char container[128];
    // Frames of an SBR stream that lost their high band to an SBR payload that was damaged
    // (failed to parse or its check) or did not fit its header; their core was kept.
    uint32_t sbr_frames_damaged;

    // The stream as `plughost info` shows it. Filled at open, and completed when a report is
    // asked for: an ADTS stream's length by a scan of its frame headers (once per open), the
    // average bit rate of a stream without a length from the frames decoded so far.
    // "ADTS", "ADTS (58-bit header with emphasis)", "ADIF", "raw", "MP4 (M4A)", "LOAS",
    // "MPEG-TS (ADTS)", "MPEG-TS (LATM), 192-byte packets"
    char form[48];
    char profile[32];        // "AAC LC", "AAC Main", "AAC LTP"; "" when the stream does not say
    int32_t bit_rate;        // bits per second, 0 when unknown
    int32_t bit_rate_kind;   // in_bit_rate_kind
    uint64_t length_samples; // per channel at the output rate, 0 when unknown
    int32_t length_kind;     // in_length_kind
    // Samples of a last frame that the end of the file cuts short (and that is not decoded).
    int32_t cut_samples;
    int32_t core_sample_rate; // of the AAC core beneath the output (half of it with SBR)
    // Frames of another form (rate, profile or header layout) follow the stream's own in the
    // file: decoding ends there (an ADTS file joined to another).
    int32_t other_form_follows;
    // A transport stream's audio streams by PID, the decoded one marked:
    // "0x101 AAC (ADTS) (decoded); 0x102 MP2"; "" for the other forms.
    char streams[160];
    uint32_t lost_packets; // transport-stream packets lost or damaged (their frames concealed)
    // The stream's coding beyond its AAC core, e.g. "HE-AAC (SBR), 22050 Hz core, 44100 Hz
    // output"; "" for a plain AAC stream.
    char coding[64];
};

enum in_bit_rate_kind : int32_t {
    IN_BIT_RATE_UNKNOWN = 0,
    IN_BIT_RATE_NOMINAL = 1, // as the stream's headers state it
    IN_BIT_RATE_AVERAGE = 2, // from the stream's bytes and duration
};

enum in_length_kind : int32_t {
    IN_LENGTH_UNKNOWN = 0,
    IN_LENGTH_EXACT = 1,    // from an MP4 track's tables, or every ADTS frame header
    IN_LENGTH_ESTIMATE = 2, // from the bit rate and the file's size
};

// Fills *report for the open (or last refused) stream; answers 1, or 0 for a null pointer.
using ht_in_get_report_fn = int32_t(HT_CALL *)(in_stream_report *report);

// The chapters of an MP4 file (an audiobook's), as the input plug-in reads them: the Nero
// chapter list in the movie's user data (moov/udta/chpl) or a QuickTime chapter track that the
// audio track references (tref/chap). plughost asks for them through the export
// ht_in_get_chapters; the host application never does.
constexpr uint32_t IN_MAX_CHAPTERS = 1000;
constexpr size_t IN_CHAPTER_TITLE_BYTES = 256;

enum in_chapter_form : int32_t {
    IN_CHAPTERS_NONE = 0,
    IN_CHAPTERS_NERO = 1,  // moov/udta/chpl
    IN_CHAPTERS_TRACK = 2, // a QuickTime chapter track
};

struct in_chapter {
    uint64_t start;                     // samples of the decoded output, from its first
    char title[IN_CHAPTER_TITLE_BYTES]; // UTF-8, never empty ("Chapter N" when the file's is)
};

// In order of their starts, all inside the stream's length, no two at one start, the first
// one's start 0 or later: a list the file gives otherwise is clamped, ordered and its repeats
// dropped (`problem` says so).
struct in_chapter_list {
    uint32_t count;
    int32_t form;      // in_chapter_form
    uint64_t length;   // the stream's decoded length, in the same samples
    char problem[160]; // a chapter track that is damaged (and ignored), a list put in order, or ""
    in_chapter chapters[IN_MAX_CHAPTERS];
};

// Fills *list for the open stream (no chapters for a stream not in an MP4 file); answers 1, or
// 0 for a null pointer.
using ht_in_get_chapters_fn = int32_t(HT_CALL *)(in_chapter_list *list);
