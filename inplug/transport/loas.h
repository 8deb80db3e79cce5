// LOAS: the AudioSyncStream of broadcast AAC (DVB, DAB+): elements that each start with the sync
// word 0x2B7 and their length, each an AudioMuxElement of LATM carrying its StreamMuxConfig in band
// now and then (muxConfigPresent 1) and the payloads of one or more frames. One program with one
// layer is decoded, its frames' lengths given by their payload length info (frameLengthType 0);
// other data and the CRC field are passed over. A stream that starts inside an element, or an
// element whose sync word or length is damaged, is searched past as ADTS is; a StreamMuxConfig
// with another sampling rate or object type ends the stream ("form change"), one with another
// channel layout is followed.
#pragma once

#include <cstddef>
#include <cstdint>

#include "audio_config.h"
#include "bit_reader.h"
#include "file_reader.h"
#include "transport/audio_specific_config.h"
#include "transport/cursor.h"

constexpr size_t LOAS_MAX_PAYLOAD = 8191; // audioMuxLengthBytes is 13 bits

struct loas_framing {
    // The StreamMuxConfig in force.
    int32_t mux_version;      // audioMuxVersion, 0 or 1
    int32_t sub_frames;       // numSubFrames + 1: frames in each element
    uint32_t other_data_bits; // after the payloads, passed over
    // The stream's form from its first StreamMuxConfig; another rate or object type ends it.
    int32_t object_type;
    int32_t sampling_index;
    uint32_t sample_rate;
    int32_t channel_config;
    bool he_aac, parametric_stereo;
    // The element being decoded.
    uint64_t element_start; // source offset of its sync word (of the last one, between elements)
    uint64_t element_end;   // source offset just past it
    int32_t blocks_left;    // its frames still to hand over
    uint64_t next_bit;      // window bit position of its next PayloadLengthInfo
    int32_t silent_blocks;  // silence still owed for frames that could not be decoded
    uint32_t elements;      // elements begun since open (for the report)
    char message[160];      // why the stream was refused
    uint32_t payload_size;
    uint8_t payload[LOAS_MAX_PAYLOAD + 8]; // the frame handed over, byte-aligned
};

// A StreamMuxConfig as read (from audioMuxVersion on).
struct mux_config {
    int32_t version;
    int32_t sub_frames;
    uint32_t other_data_bits;
    asc_config asc;
};

enum class mux_read { ok, unsupported, damaged };

// Reads a StreamMuxConfig from the reader's position (just after useSameStreamMux); `why` says
// what a refused one holds. The framing and the header-only walk (loas_scan) read it alike.
mux_read read_stream_mux_config(bit_reader &br, mux_config &m, char *why, size_t why_size);

// Window index of the first run of three elements (or of elements that end the source) in the
// window, or -1.
long loas_find_start(const file_reader &r);

enum class loas_open_result { ok, refused };

// Reads the StreamMuxConfig of the first element from window index `start` on that carries one,
// into `config` (object type, rate, layout, the program configuration of channel configuration
// 0, bit rate) and puts the cursor at `start` (the elements before the configuration are decoded
// with it). refused: a stream of several programs or
// layers, of another frame length type or with a configuration that cannot be decoded;
// `message` says what the stream holds.
loas_open_result loas_open(loas_framing &l, transport_cursor &c, const file_reader &r, size_t start,
                           audio_config &config);

unit_status loas_next_unit(loas_framing &l, transport_cursor &c, file_reader &r, access_unit &au);
bool loas_unit_done(loas_framing &l, transport_cursor &c, const file_reader &r, bool decoded);
