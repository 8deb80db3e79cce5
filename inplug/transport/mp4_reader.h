// The MP4 container reader: picks the first AAC audio track of an ISO base media file (MP4, M4A,
// M4B, QuickTime, 3GP), hands back its audio configuration, then yields its access units (one
// raw data block each) in order, from the sample tables of a progressive file or the movie
// fragments of a fragmented one, and the track's gapless length.
//
// Memory stays the same whatever the file's length: the tables are read through the byte source
// as the samples are asked for, a few hundred bytes of each table at a time.
//
// Use: mp4_open(reader, source); on ok, reader.config is the stream's configuration and
// reader.gapless its length; then mp4_next_sample(reader, sample) until it answers false, each
// sample being one raw data block at sample.offset, sample.size bytes long. Drop the first
// gapless.skip decoded samples and deliver the next gapless.length.
#pragma once

#include <cstddef>
#include <cstdint>

#include "frame_format.h"
#include "transport/audio_specific_config.h"
#include "transport/byte_source.h"
#include "transport/mp4_boxes.h"

// The most a caller needs to hold one access unit: a raw data block of eight channels is at most
// 6144 bytes. A larger sample is still yielded, with its size, for the caller to conceal.
constexpr uint32_t MP4_MAX_SAMPLE_BYTES = 8192;
constexpr uint32_t MP4_TABLE_CACHE_BYTES = 512;

enum class mp4_open_result {
    ok,
    not_mp4, // no box structure at the start
    refused, // an MP4 file without decodable AAC audio; `message` says what it holds
    damaged, // the boxes the track needs are broken; `message` says which
};

enum class mp4_length_source { sample_durations, edit_list, itunsmpb };

// Samples (per channel, at the output rate) to drop at the start and to deliver after them.
struct mp4_gapless {
    uint64_t skip;
    uint64_t length;
    mp4_length_source source;
};

// What the file says of the track's timing, in its own units: the media timescale (which may
// be the core rate or the output rate of an SBR stream), the movie timescale of the edit list's
// duration, and the iTunSMPB tag's counts of output samples.
struct mp4_timing {
    uint32_t movie_timescale, media_timescale;
    uint64_t units;          // access units of the track
    uint64_t media_duration; // sum of their durations, media timescale
    bool has_edit;
    int64_t edit_media_time; // the first edit that is not empty: media timescale
    uint64_t edit_duration;  // movie timescale; 0 plays to the end
    bool has_itunsmpb;
    uint64_t priming, samples; // the tag's leading and total samples
    uint32_t core_rate;        // of the AudioSpecificConfig's core
    uint32_t extension_rate;   // its SBR output rate when signalled, else 0
};

struct mp4_sample {
    uint64_t offset;   // in the file
    uint32_t size;     // bytes
    uint32_t duration; // in the track's media timescale
};

enum class mp4_end { none, finished, outside_file, bad_table, bad_box };

// A window over one table in the file (sample sizes, chunk offsets, sample-to-chunk runs, times,
// a track run's entries): entries are read a block at a time.
struct mp4_table {
    uint64_t start, end; // the table's entries in the file
    uint64_t held_at;    // file offset of bytes[0]
    uint32_t held;       // valid bytes
    uint8_t bytes[MP4_TABLE_CACHE_BYTES];
};

struct mp4_sample_tables {
    uint32_t sample_count;
    uint32_t fixed_size; // stsz sample_size, 0 when sizes are listed
    uint32_t field_bits; // 32 for stsz, 4/8/16 for stz2
    uint32_t chunk_count;
    uint32_t offset_bytes; // 4 stco, 8 co64
    uint32_t stsc_count;
    uint32_t stts_count;
    mp4_table sizes, chunks, stsc, stts;
    // Walk position.
    uint32_t sample;         // next sample index
    uint32_t chunk;          // current chunk, from 1 (0 before the first)
    uint32_t chunk_left;     // samples of the current chunk still to yield
    uint64_t next_offset;    // file offset of the next sample in the chunk
    uint32_t stsc_entry;     // entry in force
    uint32_t run_samples;    // samples per chunk of that entry
    uint32_t run_next_chunk; // first chunk of the following entry (0: none)
    uint32_t stts_entry, stts_left, stts_delta;
};

struct mp4_fragment_walk {
    bool present; // the movie has mvex: fragments may follow moov
    uint32_t trex_duration, trex_size;
    uint64_t next_top; // next top-level box to look at
    bool in_moof, in_traf;
    mp4_box moof, traf;
    uint64_t next_traf_at; // within moof
    uint64_t next_trun_at; // within traf
    bool first_traf;       // no traf of ours seen in this moof yet: an implicit base is the moof
    uint64_t base;         // base data offset of the traf
    uint32_t default_duration, default_size;
    uint32_t trun_flags, trun_left, entry_bytes;
    uint64_t entry_at; // next trun entry
    uint64_t data_at;  // file offset of the next sample
    mp4_table entries;
};

struct mp4_reader {
    const byte_source *src;
    asc_config config;
    char message[192]; // why the open was refused, or a note on the stream's end
    uint32_t track_id;
    uint32_t movie_timescale, media_timescale;
    uint16_t entry_channels; // channel count of the sample entry
    uint32_t avg_bit_rate;   // the esds's average bit rate (0 when the muxer left it out)
    uint64_t total_samples;  // access units of the track (progressive and fragments)
    uint64_t media_duration; // sum of their durations, media timescale
    mp4_timing timing;
    mp4_gapless gapless; // in output samples of the frame format set last (at open: core only)
    mp4_sample_tables tables;
    mp4_fragment_walk frag;
    mp4_end end;
    uint64_t yielded; // access units handed out
};

// Reads the file's boxes, picks the track and prepares the walk. On ok, `r.config` holds the
// stream's configuration, `r.timing` what the file says of its timing and `r.gapless` its
// length for a core-only decode.
mp4_open_result mp4_open(mp4_reader &r, const byte_source &src);

// The next access unit; false at the end of the track or at the first table entry that points
// outside the file or breaks the tables (`r.end` says which).
bool mp4_next_sample(mp4_reader &r, mp4_sample &s);

// One line for the user: container, object type, rate, channels and exact length, e.g.
// "MP4, AAC LC, 44100 Hz, 2 channels, 88200 samples (edit list)", with "; HE-AAC (SBR), 88200
// Hz output" for an SBR stream (the rate before it is the core's).
void mp4_describe(const mp4_reader &r, char *line, size_t size);

// Per-channel output samples of `units` access units of `frame_samples` samples each.
inline uint64_t mp4_decoded_samples(uint64_t units, int32_t frame_samples = CORE_FRAME_SAMPLES) {
    return units * uint64_t(frame_samples);
}

// The one place where the track's timing becomes output samples: which of the decoded samples
// of frames of `format` are dropped at the start and how many are delivered after them (from
// the edit list, else the iTunSMPB tag, else the sample durations; within the decoded frames).
mp4_gapless mp4_gapless_for(const mp4_timing &t, const frame_format &format);

// A time of the movie's presentation, in units of `timescale` (0 is the first sample delivered,
// the edit list's or the tag's leading samples already dropped), as output samples of frames of
// `format`, by the conversion of the gapless length. 0 for a timescale of 0.
uint64_t mp4_presentation_samples(uint64_t time, uint32_t timescale, const frame_format &format);
