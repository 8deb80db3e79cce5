// The host's commands. Each answers the process exit status: 0 when every file worked.
#pragma once

#include "mp3_options.h"
#include <string>
#include <vector>

struct host_options {
    std::string plugin_folder;   // ends in a separator
    bool verbose = false;        // show the plug-ins' own lines on standard error
    bool quiet = false;          // no progress line and no summary
    bool force = false;          // replace existing outputs
    bool skip_existing = false;  // an input whose output exists is counted as done
    bool strict = false;         // a concealed block, or a file not decoded to its end, fails
    bool no_tags = false;        // mp3: leave the source's tags out
    bool json = false;           // info: one JSON object per file
    int jobs = 0;                // files at a time; 0: one per processor
    std::string out_dir;         // mp3: where the MP3s go (default: beside each source)
    mp3_choice mp3;              // mp3: rate control and channels
    bool split_chapters = false; // mp3: one MP3 per chapter
};

int run_info(const host_options &opt, const std::vector<std::string> &files);
int run_decode(const host_options &opt, const std::vector<std::string> &files,
               const std::string &output);
int run_mp3(const host_options &opt, const std::vector<std::string> &files);
int run_formats();

// One line on standard error: "plughost: FILE: what" (in a batch's job, through its batch).
void report_error(const std::string &file, const std::string &what);

struct batch_options;
// A batch of `items` jobs as the options ask for it: -j (or one per processor, at most one per
// item), the progress line on a terminal and the summary for more than one of the `files`
// named, unless -q; `failed_before` files already reported; `done_word` for the summary.
batch_options batch_for(const host_options &opt, size_t items, size_t files, size_t failed_before,
                        const char *done_word);
