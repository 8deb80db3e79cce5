// The input plug-in's stream: the subsystem records of one open AAC stream and the operations
// on it (open, decode one raw data block, close). The plug-in keeps one instance for the process;
// tests and fuzzers may make their own.
#pragma once

#include <cstdint>

#include "bit_reader.h"
#include "common/stream_report.h"
#include "channel_config.h"
#include "channel_state.h"
#include "file_reader.h"
#include "stream_headers.h"
#include "syntax/window_info.h"

struct stream_info {
    int32_t channels;
    int32_t sample_rate;
    int32_t bit_rate;
    int32_t length_ms;
};

// Framing of an ADTS stream: the layout and fixed fields of its first header, and the frame
// being decoded.
struct adts_framing {
    int32_t layout_bits;   // 56 or 58
    adts_header first;     // header of the first frame
    int32_t blocks_left;   // raw data blocks of the current frame still to decode
    int32_t block_crc;     // each block of the current frame is followed by a CRC word
    uint64_t frame_start;  // source offset of the current (or last) frame
    uint64_t frame_end;    // source offset of the end of the current frame
    int32_t silent_blocks; // silence still owed for blocks that could not be decoded
};

struct stream_state {
    bool end_of_data;
    uint32_t frame_counter; // raw data blocks finished since open
    stream_mode mode;
    int32_t selected_program_tag; // -1: none yet
    adif_header adif;
};

struct decoder {
    stream_state stream;
    stream_info info;
    adts_framing adts;
    channel_config channels;
    band_layouts layouts;
    program_config current_pce;
    program_config scratch_pce;
    bit_reader br;
    in_stream_report report; // what a host may ask after the stream: concealment, end reason
    file_reader *reader;    // allocated at open
    channel_state *buffers; // allocated at open
    // Runs the prediction history's own synthesis for every long frame instead of keeping
    // frames and deriving it from the output synthesis (for tests that compare the two).
    bool full_ltp_history;
};

// Records a line the decoder writes for its user (also kept as the report's message).
void decoder_say(decoder &d, const char *line);

// not_aac: the file is plainly something else (its kind was said with decoder_say).
enum class open_result { ok, cannot_open, no_memory, not_aac };

// Opens a file (path) or a block of memory (data, size) as an AAC stream.
open_result decoder_open(decoder &d, const char *path);
open_result decoder_open_memory(decoder &d, const uint8_t *data, size_t size);
void decoder_close(decoder &d);

// Decodes the next raw data block into `frame` (1024 interleaved stereo sample pairs). Answers 1
// when a frame was produced, -1 when the stream has ended or the block could not be decoded.
int decode_frame(decoder &d, int16_t *frame);

// Applies an accepted or rejected program configuration to the channel layout and the band
// tables; answers 1 when accepted.
int apply_program_config(decoder &d, const program_config &pce);

// The first program configuration of a stream selects its tag; later ones with that tag are
// applied. Answers the tag, or -1 when the selected program was rejected.
int select_program_config(decoder &d, int tag, const program_config &pce);
