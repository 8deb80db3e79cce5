// MP4 files as a stream form: the container reader (mp4_reader) finds each sample, one raw data
// block; the form brings the sample's bytes into the file reader's window and hands them over as
// a span of it. The tables are read through the file beside the window, so the window keeps the
// media data. The track's gapless length decides which decoded samples are delivered.
#pragma once

#include <cstddef>
#include <cstdint>

#include "audio_config.h"
#include "file_reader.h"
#include "frame_format.h"
#include "transport/byte_source.h"
#include "transport/cursor.h"
#include "transport/mp4_reader.h"

struct mp4_form {
    byte_source source; // the file reader, read beside its window
    mp4_reader reader;
    uint64_t skip_left; // decoded samples still to drop at the start
    uint64_t play_left; // samples still to deliver
    uint32_t unit_size; // bytes of the unit handed out last
};

enum class mp4_form_open { ok, not_mp4, refused };

// Opens the file as MP4 and fills `config` from the track's AudioSpecificConfig (a program
// configuration for channel configuration 0). refused: an MP4 file without decodable AAC
// audio or with broken boxes; reader.message says why.
mp4_form_open mp4_open_form(mp4_form &m, file_reader &r, audio_config &config);

// Before the first unit: the track's gapless length in output samples of frames of `format`.
void mp4_set_frame_format(mp4_form &m, const frame_format &format);

unit_status mp4_next_unit(mp4_form &m, transport_cursor &c, file_reader &r, access_unit &au);
void mp4_unit_done(mp4_form &m, transport_cursor &c);

// Of a frame just produced (`samples` long): the first sample delivered and how many, after the
// track's leading samples are dropped and up to its length.
void mp4_frame_span(mp4_form &m, int32_t samples, int32_t &first, int32_t &count);
