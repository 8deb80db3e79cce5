// ADTS: a header before every frame of one to four raw data blocks. The layout (56 or 58 bits)
// is decided from the first header and kept; a frame whose header is missing or damaged is
// searched past, and frames of another form end the stream.
#pragma once

#include <cstddef>
#include <cstdint>

#include "audio_config.h"
#include "file_reader.h"
#include "stream_headers.h"
#include "transport/cursor.h"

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

// Where junk may stand in front of an ADTS stream: answers the window index of the first run of
// three consistent frames (or of frames that end the file), searching the whole source; when
// there is none the window is put back at `origin` and the answer is -1.
long adts_locate_start(file_reader &r, uint64_t origin);

// Takes the stream's layout and first header from the frame at window index `start`, and its
// object type, sampling index, channel configuration and bit rate into `config`; the cursor is
// put at that frame.
void adts_open(adts_framing &a, transport_cursor &c, const file_reader &r, size_t start,
               audio_config &config);

unit_status adts_next_unit(adts_framing &a, transport_cursor &c, file_reader &r, access_unit &au);
bool adts_unit_done(adts_framing &a, transport_cursor &c, const file_reader &r, bool decoded,
                    uint64_t end_bit);
