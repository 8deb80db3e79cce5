// MPEG transport streams (.ts, and .m2ts/.mts with 192-byte packets, known from the content): the
// program tables (PAT, PMT) are read at open and the first AAC audio stream is chosen (stream type
// 0x0F ADTS, 0x11 LATM, or a private stream with the DVB AAC descriptor). Its PES packets are
// unwrapped into the stream's payload, which the ADTS or LOAS framing reads through a byte source
// into a window of its own; packets of other streams (video among them) are passed over unread
// beyond their header. Lost packets (continuity-counter gaps, packets flagged in error) and
// damaged PES headers leave holes in the payload: a frame with a hole inside is not decoded, and
// the frames lost with the bytes are counted from the PES time stamps, so both become silence of
// their duration.
#pragma once

#include <cstddef>
#include <cstdint>

#include "file_reader.h"
#include "stream_headers.h"
#include "transport/byte_source.h"
#include "transport/cursor.h"

constexpr int TS_MAX_STREAMS = 16;
constexpr uint32_t TS_MAX_MARKS = 256;
constexpr uint32_t TS_MAX_HOLES = 64;

// data: a private stream without a descriptor that says what it holds; its first PES tells (AAC
// when it starts with an ADTS or LOAS sync word, as some muxers write AAC in 192-byte packets).
enum class ts_kind : uint8_t {
    aac_adts,
    aac_latm,
    aac,
    mpeg_audio,
    ac3,
    eac3,
    dts,
    audio,
    video,
    data
};

struct ts_stream {
    uint16_t pid;
    uint8_t stream_type;
    ts_kind kind;
    bool looked; // a data stream's first PES was looked at
};

// Where a PES with a time stamp starts in the payload: the first after a hole (whose frames the
// stamp counts), after a discontinuity the stream declares (a new time base), or now and then.
struct ts_mark {
    uint64_t offset;
    uint64_t pts; // 90 kHz
    bool after_hole;
    bool rebase; // after a discontinuity_indicator
};

// Where bytes are missing in the payload, and how many packets took them.
struct ts_hole {
    uint64_t offset;
    uint32_t packets;
};

struct ts_form {
    file_reader *outer; // the file
    byte_source source; // the chosen stream's payload, read in order by `es`
    stream_mode framing;
    uint32_t packet_size; // 188 or 192
    uint32_t sync_at;     // the sync byte's place in a packet: 0, or 4 after a 192-byte packet's
                          // time code
    uint64_t first_packet;
    ts_stream streams[TS_MAX_STREAMS]; // the audio and video streams the programs list
    int32_t stream_count;
    int32_t chosen; // index in streams
    uint16_t pid;
    // Reading the packets.
    size_t next; // window index (of the file's window) of the next packet
    bool ended;
    bool lost_sync;       // searching for the next packet's sync byte
    int32_t last_cc;      // continuity counter of the stream's last packet, -1 before the first
    bool in_pes;          // inside a PES of the stream whose header was read
    uint64_t emitted;     // payload bytes taken from packets so far
    uint64_t delivered;   // of which handed to the window
    uint8_t pending[192]; // a packet's payload not yet handed over
    uint32_t pending_pos, pending_end;
    uint32_t lost_packets; // packets lost or damaged, and PES with damaged headers
    ts_mark marks[TS_MAX_MARKS];
    uint32_t mark_head, mark_count;
    uint32_t pes_since_mark;
    bool hole_since_mark, rebase_pending;
    ts_hole holes[TS_MAX_HOLES];
    uint32_t hole_head, hole_count;
    // Frames counted against the time stamps.
    uint32_t rate; // of the frames (1024 samples each), 0 when unknown
    bool based;
    uint64_t base_pts, base_blocks;
    uint64_t blocks; // units handed to the decoder, silence included
    // The frame before, and the bytes of the whole frames so far (the mean length of a frame,
    // which tells how many frames lost bytes held).
    uint64_t prev_begin, prev_end;
    bool prev_valid, prev_damaged;
    uint64_t good_bytes, good_frames;
    // The unit the framing gave while silence for lost frames before it is still owed; units to
    // pass over where the time stamps show more were delivered than the stream holds.
    uint32_t silence_owed;
    uint32_t units_to_drop;
    bool unit_held;
    access_unit held;
    uint64_t last_frame_begin;
    uint64_t duration_ticks; // 90 kHz, from the first and last time stamps; 0 when unknown
    char message[160];
    file_reader es; // the window the framing reads (last: its window is the record's bulk)
};

// The bytes of a ts_form before its window's bytes: all of its state but the window's content.
constexpr size_t TS_FORM_HEAD_BYTES = offsetof(ts_form, es) + offsetof(file_reader, window);

// Whether the bytes are transport-stream packets: answers the packet size (188 or 192) and the
// window index of the first whole packet, or 0.
uint32_t ts_recognise(const uint8_t *p, size_t n, size_t &first);

enum class ts_open_result { ok, refused };

// Reads the program tables from the file's start, chooses the first AAC stream, puts the file
// back at its first packet and opens `es` over the stream's payload. refused: no AAC audio (or no
// program tables); `message` says what the file holds.
ts_open_result ts_open(ts_form &ts, file_reader &r, size_t first, uint32_t packet_size);

// Before the first unit of the frame at payload offsets [begin, end): the units lost before it
// (estimated from the bytes the holes passed took, then counted against the time stamps of the
// PES passed): positive, silence owed before it; negative, units delivered beyond the stream's
// time, to pass over from it on. `damaged`: bytes were lost inside the frame itself.
int64_t ts_frame_begins(ts_form &ts, uint64_t begin, uint64_t end, bool &damaged);

// Source offset of the file at the next packet.
uint64_t ts_position(const ts_form &ts);

// "MPEG-TS (LATM), 192-byte packets" and the list of the streams found, the decoded one marked.
void ts_describe(const ts_form &ts, char *form, size_t form_size, char *streams,
                 size_t streams_size);
