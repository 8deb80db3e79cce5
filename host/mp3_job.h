// The two plug-ins of one `plughost mp3` job, as both forms of it (one MP3, or one per chapter)
// drive them: loaded, initialised (257), the source opened and the MP3 chosen sent to the
// output plug-in; at the end the source's report taken and the source closed, 258 sent to both
// and both unloaded.
#pragma once

#include <cstdint>
#include <string>

#include "commands.h"
#include "plugins.h"

struct mp3_job {
    input_plugin in;
    output_plugin out;
    bool opened = false;       // the source is open
    wave_info wave{};          // its wave format (file_name unset), once open
    in_stream_report report{}; // the refusal's, or the stream's at the end
    bool have_report = false;

    // Bytes of one sample frame of the source's 16-bit PCM (two channels until it is open).
    uint32_t frame_bytes() const { return wave.channels ? 2u * wave.channels : 4u; }
};

// Loads both plug-ins from --plugins' folder; false, with `error` set, when one does not load.
bool mp3_job_load(mp3_job &j, const host_options &opt, std::string &error);

// Initialises both plug-ins, opens the source at `path`, sends the MP3 chosen and tells the
// batch the stream's length; false, with `error` set, when the encoder library is missing or
// the source is refused. Called with standard output kept quiet, as every call of the plug-ins.
bool mp3_job_open(mp3_job &j, const host_options &opt, const std::string &path, std::string &error);

// Takes the stream's report and closes it (when open), sends 258 to both plug-ins and unloads
// them; also with standard output kept quiet.
void mp3_job_end(mp3_job &j);
