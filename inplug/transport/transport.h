// Stream forms: each finds where the raw data blocks of a stream lie in the file and hands them
// to the decoder one at a time as access units, together with what the form says of the audio
// (audio_config). The decoder knows nothing of framing; a form knows nothing of decoding.
//
// One file per form, each keeping its own state beside the shared cursor (cursor.h): adts.cpp
// (frames with headers, resynchronisation), adif.cpp (one header at the start), raw.cpp (raw data
// blocks only), mp4.cpp (the samples of an MP4 file's AAC track, found by its container reader and
// brought into the window with file_reader_seek), loas.cpp (LATM elements with their sync word),
// mpeg_ts.cpp (the AAC stream of a transport stream, framed by adts.cpp or loas.cpp).
#pragma once

#include <cstddef>
#include <cstdint>

#include "audio_config.h"
#include "file_reader.h"
#include "frame_format.h"
#include "stream_headers.h"
#include "transport/adts.h"
#include "transport/cursor.h"
#include "transport/loas.h"
#include "transport/mp4.h"
#include "transport/mpeg_ts.h"

// The form of the open stream, the shared cursor, and each form's own state.
struct transport_state {
    stream_mode mode;
    transport_cursor cursor;
    adts_framing adts;
    adif_header adif;
    mp4_form mp4;
    loas_framing loas;
    ts_form *ts; // a transport stream's (allocated at open), whose payload adts or loas frames
};

enum class open_form { ok, not_aac, refused };

// Recognises an MP4 file by its boxes or a transport stream by its packets, else skips a leading
// tag, recognises the form and reads its headers into `config` (a raw stream leaves it as it is).
// not_aac: the bytes are plainly something else; `kind` says what. refused: an MP4 file or a
// transport stream without decodable AAC audio, or a LOAS stream of a kind not decoded; `kind` is
// the line that says why (valid until transport_close).
open_form transport_open(transport_state &t, file_reader &r, audio_config &config,
                         const char *&kind);

unit_status transport_next_unit(transport_state &t, file_reader &r, access_unit &au);

// After the decoder has used `au`: decoded tells whether the block was decoded, end_bit is the
// bit of `au.data` where the decoder stopped. Answers whether the stream goes on after a block
// that could not be decoded (the forms with sync words conceal it; the others end there).
bool transport_unit_done(transport_state &t, file_reader &r, bool decoded, uint64_t end_bit);

// Once the decoder has decided the frames it delivers, before the first unit: the form's
// lengths in those frames' output samples (an MP4 track's gapless length).
void transport_set_frame_format(transport_state &t, const frame_format &format);

// Of a frame just produced, `samples` long (the frame format's): which of its samples belong
// to the stream's output (all but in an MP4 file, whose gapless length drops the leading
// samples and ends on the last one).
void transport_frame_span(transport_state &t, int32_t samples, int32_t &first, int32_t &count);

// Whether the next frame, `samples` long, is delivered whole (always, but at the cut ends of an
// MP4 track).
bool transport_next_frame_whole(const transport_state &t, int32_t samples);

// Source offset of the read position.
uint64_t transport_position(const transport_state &t, const file_reader &r);

// The form's name for a user ("ADTS", "LOAS", "MPEG-TS (LATM), 192-byte packets") and, for a
// transport stream, its audio streams with the decoded one marked ("" for the other forms).
void transport_describe(const transport_state &t, char *form, size_t form_size, char *streams,
                        size_t streams_size);

// What a form keeps outside transport_state (a transport stream's reader and window), saved
// before the open reads units ahead and put back after, as a copy of the record is: the reader's
// state alone while the unit read cannot move the window, all of it otherwise.
struct transport_saved {
    uint8_t *ts_head;
    ts_form *ts_whole;
};
bool transport_save(const transport_state &t, transport_saved &saved); // false: no memory
void transport_restore(transport_state &t, transport_saved &saved);

// Releases what the open allocated (a transport stream's reader); the state is closed after.
void transport_close(transport_state &t);

// A transport stream's duration from its first and last time stamps, in milliseconds; 0 for the
// other forms and when the stamps do not tell.
uint64_t transport_duration_ms(const transport_state &t);

// Packets of a transport stream lost or damaged so far (0 in the other forms).
uint32_t transport_lost_packets(const transport_state &t);
