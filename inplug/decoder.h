// The input plug-in's stream: the subsystem records of one open AAC stream and the operations
// on it (open, decode one raw data block, close). The plug-in keeps one instance for the process;
// tests and fuzzers may make their own.
#pragma once

#include <cstdint>

#include "audio_config.h"
#include "bit_reader.h"
#include "channel_state.h"
#include "common/stream_report.h"
#include "file_reader.h"
#include "filterbank/transform_scratch.h"
#include "frame_format.h"
#include "layout/channel_config.h"
#include "output/mixdown.h"
#include "stream_facts.h"
#include "stream_headers.h"
#include "syntax/extension_payload.h"
#include "syntax/window_info.h"
#include "time_stage.h"
#include "tools/noise_substitution.h"
#include "transport/transport.h"

struct stream_info {
    int32_t channels;
    int32_t sample_rate;
    int32_t bit_rate;
    int32_t length_ms;
};

struct stream_state {
    bool end_of_data;
    // The samples of the frame decode_frame produced last that belong to the output: `first`
    // on, `count` of them (all of the frame format's samples but where an MP4 track's gapless
    // length cuts a frame).
    int32_t out_first, out_count;
    uint32_t frame_counter;       // raw data blocks finished since open
    int32_t selected_program_tag; // -1: none yet
};

// What the open path learnt from the first access units of a stream whose form does not say
// whether it carries SBR.
struct first_units {
    int32_t units;        // access units whose elements were read
    int32_t sbr_payloads; // SBR payloads among their fill elements
    int32_t ps_payloads;  // ... carrying parametric stereo (read once the SBR stage is started)
};

struct decoder {
    stream_state stream;
    audio_config config; // the stream's facts: object type, sampling index, channel configuration
    stream_info info;
    frame_format format;       // decided at open: the samples and rate of every frame delivered
    transport_state transport; // the stream's form: where its raw data blocks lie
    channel_config channels;
    // The layout the last decoded frame was decoded in, and its mix-down to the two outputs.
    source_layout layout;
    mixdown_plan mix_plan;
    // The mix-down of that layout with the channels the time stage made (parametric stereo),
    // for the made channels of `made_plan_key` (-1: none built since the layout was placed).
    mixdown_plan made_plan;
    int32_t made_plan_key;
    band_layouts layouts;
    program_config current_pce;
    bit_reader br;               // the raw data block being decoded
    frame_elements elements;     // the block's channel elements, as they were read
    frame_extensions extensions; // what the block's fill elements carried
    time_stage time;             // the step between synthesis and the output stage
    bool said_late_sbr;          // the line on SBR data after an open without it was written
    first_units opening;         // what the open path read of the first access units
    in_stream_report report;     // what a host may ask after the stream: concealment, end reason
    file_reader *reader;         // allocated at open
    channel_state *buffers;      // allocated at open
    noise_generator noise;       // noise substitution's generator, from zero at every open
    transform_scratch scratch;   // the filterbank's work areas
    // Runs the prediction history's own synthesis for every long frame instead of keeping
    // frames and deriving it from the output synthesis (for tests that compare the two).
    bool full_ltp_history;
    stream_facts facts; // what the report tells of the stream beyond its decoding
};

// Records a line the decoder writes for its user (also kept as the report's message).
void decoder_say(decoder &d, const char *line);

// Keeps the text of a layout for the report ("5.1, mixed down to stereo").
void report_source_layout(decoder &d, const source_layout &layout, const mixdown_plan &plan);

// not_aac: the file is plainly something else (its kind was said with decoder_say).
// unsupported: an AAC stream of a kind the decoder cannot decode (gain control); a line says why.
enum class open_result { ok, cannot_open, no_memory, not_aac, unsupported };

// Opens a file (path) or a block of memory (data, size) as an AAC stream.
open_result decoder_open(decoder &d, const char *path);
open_result decoder_open_memory(decoder &d, const uint8_t *data, size_t size);
void decoder_close(decoder &d);

// Produces the next frame of the stream into `frame` (format.samples interleaved stereo sample
// pairs, at most MAX_FRAME_SAMPLES): the
// next access unit of the stream's form, decoded, or silence for a unit that is lost; of it,
// stream.out_count sample pairs from stream.out_first on are the output (frames wholly before
// an MP4 track's start are decoded and passed over). Answers 1 when a frame was produced, -1
// when the stream has ended or a block without sync words could not be decoded.
int decode_frame(decoder &d, int16_t *frame);

// Decodes one raw data block, whatever form it came in, into `frame`. Answers the bit of
// `au.data` where the block ended (after its byte alignment), or -1 when it could not be decoded;
// either way `d.br.pos` is where the reading stopped.
int64_t decode_raw_block(decoder &d, const access_unit &au, int16_t *frame);

// Reads the elements of one raw data block as decode_raw_block would (the channel elements into
// their slots, the fill elements' payloads into `extensions`), without the tools, synthesis or
// output. Answers the bit of `au.data` after the block's byte alignment, or -1.
int64_t read_block_elements(decoder &d, const access_unit &au);

// Applies an accepted or rejected program configuration to the channel layout and the band
// tables; answers 1 when accepted.
int apply_program_config(decoder &d, const program_config &pce);

// The first program configuration of a stream selects its tag; later ones with that tag are
// applied. Answers the tag, or -1 when the selected program was rejected.
int select_program_config(decoder &d, int tag, const program_config &pce);
