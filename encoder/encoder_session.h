// The encoder library's one session: the configuration given through MPGE_setConfigure, the
// LAME encoder and the output file, and the work buffers of one frame.
#pragma once

#include "encoder/mpge.h"

#include <cstdint>
#include <cstdio>
#include <string>

struct lame_global_struct;

// Worst case of LAME's output for one call: 1.25 bytes per input sample plus 7200 bytes (which
// also covers the flush), rounded up.
constexpr size_t ENCODER_MP3_BUFFER_BYTES = 16384;
// The input of one frame: 1152 sample frames of at most two channels of 16 bits.
constexpr size_t ENCODER_MAX_FRAME_BYTES = MPGE_FRAME_SAMPLES * 2 * 2;

// How LAME controls the bit rate, as configured.
enum class rate_control : int32_t { vbr, cbr, abr };

struct encoder_session {
    mpge_input_device_record input;
    rate_control control = rate_control::vbr; // with `rate`: the VBR quality, or kbit/s
    uint32_t rate = 2;
    uint32_t encode_mode = MPGE_MODE_JOINT; // MPGE_MODE_ value
    int32_t input_set;
    std::string output_name;
    int32_t output_set;
    lame_global_struct *lame;
    FILE *file;
    uint32_t request_bytes; // input bytes asked for per request: one sample frame
    int32_t failed;         // first encoding or write error, answered from then on
    uint8_t raw[ENCODER_MAX_FRAME_BYTES];
    int16_t pcm[MPGE_FRAME_SAMPLES * 2];
    uint8_t mp3[ENCODER_MP3_BUFFER_BYTES];
};

// Releases the encoder and the file (unfinished output stays as written) and clears the
// configuration.
void session_reset(encoder_session &s);
int32_t session_set_configure(encoder_session &s, uint32_t mode, uintptr_t sub, uintptr_t value);
int32_t session_get_configure(const encoder_session &s, uint32_t mode, void *value);
// Checks the configuration, sets up LAME and creates the output file.
int32_t session_detect(encoder_session &s);
// Pulls up to one frame of input, a sample frame per request until the input function has
// none, encodes it and writes the MP3 bytes that are ready. MPGE_END_OF_INPUT when it got none.
int32_t session_process_frame(encoder_session &s);
// Flushes LAME, writes the LAME/Xing tag over the placeholder frame and closes the file.
int32_t session_close(encoder_session &s);

// Converts count interleaved samples of 8-bit unsigned or 16-bit little-endian signed PCM to
// 16-bit samples.
void convert_input_samples(const uint8_t *raw, uint32_t bits, size_t count, int16_t *pcm);
