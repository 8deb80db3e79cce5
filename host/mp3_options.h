// The MP3 `plughost mp3` asks the output plug-in for: the rate control (--vbr, --bitrate,
// --abr) and the channels (--channels, else mono for a mono source), the line that tells the
// user at the start of a batch, and what the encoder did with a source rate above MP3's.
#pragma once

#include <cstdint>
#include <string>

#include "common/plugin_protocol.h"

struct mp3_choice {
    int vbr = -1;     // --vbr: 0 (best) to 9
    int bitrate = 0;  // --bitrate: constant, kbit/s
    int abr = 0;      // --abr: average, kbit/s
    int channels = 0; // --channels: 1 or 2; 0 mono for a mono source, else stereo
};

// The record sent with HT_MSG_ENCODER_SETTINGS; `mono_source` for a source that is one channel
// and stays so (no --channels: its MP3 is mono).
ht_encoder_settings mp3_settings_for(const mp3_choice &c, bool mono_source);

// One line: "MP3: VBR quality 2 (lame -V 2), joint stereo, mono sources in mono".
std::string describe_mp3_choice(const mp3_choice &c);

struct input_plugin;
struct output_plugin;

// Asks the output plug-in for the MP3 chosen (HT_MSG_ENCODER_SETTINGS), mono for a mono source
// unless --channels says otherwise; the input plug-in has the source open. An HE-AAC stream's
// mono core is not taken as mono: parametric stereo may start in any of its frames.
void send_mp3_choice(const input_plugin &in, const output_plugin &out, const mp3_choice &c);

// Whether the encoder finished the MP3: its first frame is the Xing/LAME frame written last, and
// the byte count it records is the file's size.
bool mp3_complete(const std::string &path);

// The sampling rate in the first frame header of an MP3 file (after any ID3v2 tag), or 0.
uint32_t mp3_file_rate(const std::string &path);

// The line telling that the encoder resampled a source above MP3's highest rate (48000 Hz), or
// "" for a source it did not.
std::string resampling_note(uint32_t source_rate, uint32_t mp3_rate);
