// The host's commands. Each answers the process exit status: 0 when every file worked.
#pragma once

#include "mp3_options.h"
#include <string>
#include <vector>

struct host_options {
    std::string plugin_folder; // ends in a separator
    bool verbose = false;      // show the plug-ins' own lines on standard error
    bool quiet = false;        // no progress bar
    bool force = false;        // replace existing outputs
    bool strict = false;       // a concealed block, or a file not decoded to its end, fails
    bool no_tags = false;      // mp3: leave the source's tags out
    std::string out_dir;       // mp3: where the MP3s go (default: beside each source)
    mp3_choice mp3;            // mp3: rate control and channels
};

int run_info(const host_options &opt, const std::vector<std::string> &files);
int run_decode(const host_options &opt, const std::vector<std::string> &files,
               const std::string &output);
int run_mp3(const host_options &opt, const std::vector<std::string> &files, int jobs);

// One line on standard error: "plughost: FILE: what".
void report_error(const std::string &file, const std::string &what);
