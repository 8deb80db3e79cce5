// Stream forms: each finds where the raw data blocks of a stream lie in the file and hands them
// to the decoder one at a time as access units, together with what the form says of the audio
// (audio_config). The decoder knows nothing of framing; a form knows nothing of decoding.
//
// One file per form: adts.cpp (frames with headers, resynchronisation), adif.cpp (one header at
// the start), raw.cpp (raw data blocks only), mp4.cpp (the samples of an MP4 file's AAC track,
// found by its container reader and brought into the window with file_reader_seek).
#pragma once

#include <cstddef>
#include <cstdint>

#include "audio_config.h"
#include "file_reader.h"
#include "frame_format.h"
#include "stream_headers.h"
#include "transport/adts.h"
#include "transport/mp4.h"

// One raw data block as a form hands it over: the block's bits start at `first_bit` of `data`
// and may use the `size` bytes there, no more (the bit reader reads zeros beyond and the
// decoder refuses a block that ran past them).
struct access_unit {
    const uint8_t *data;
    size_t size;
    uint64_t first_bit;
};

// What a form tells the decoder between units; the decoder clears it after taking it.
struct transport_events {
    bool continuity_lost;        // a gap in the output: overlap and prediction start afresh
    bool form_changed;           // the stream ends where frames of another form begin
    uint64_t form_change_offset; // source offset of those frames
    int32_t form_change_rate;    // their sampling rate, 0 when unknown
    bool cut_short;              // an MP4 track ends before its length
};

struct transport_state {
    stream_mode mode;
    uint64_t pos; // bit position, in the reader's window, of the next unit or header
    adts_framing adts;
    adif_header adif;
    mp4_form mp4;
    transport_events events;
};

enum class open_form { ok, not_aac, refused };

// Recognises an MP4 file by its boxes, else skips a leading tag, recognises the form and reads
// its headers into `config` (a raw stream leaves it as it is). not_aac: the bytes are plainly
// something else; `kind` says what. refused: an MP4 file without decodable AAC audio; `kind`
// is the line that says why.
open_form transport_open(transport_state &t, file_reader &r, audio_config &config,
                         const char *&kind);

enum class unit_status {
    unit,    // `au` holds the next raw data block
    silence, // a block that is lost: its duration becomes silence
    end,     // the stream has no more blocks
};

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

// Between units: keeps enough of the source in the window ahead of the read position (and, in
// ADTS streams, the start of the last frame, from which a resynchronisation searches).
void transport_keep_window(transport_state &t, file_reader &r);
