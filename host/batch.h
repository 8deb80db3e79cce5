// A command run over many files: each file in a process of its own (the plug-ins hold one
// stream per process), up to `jobs` at a time, with one progress line for the whole batch and
// a summary line at the end. A job's messages (report_error) and progress reach the batch
// through a pipe, so the line is cleared before each message and redrawn after it.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

struct batch_item {
    std::string input;  // the file as the user named it
    std::string output; // what the job writes ("" when it writes to standard output)
};

struct batch_options {
    int jobs = 1;
    bool show_progress = false; // the progress line (standard error is a terminal, no -q)
    bool summary = false;       // the summary line at the end
    bool skip_existing = false; // an item whose output exists counts as done
    const char *done_word = "converted";
    size_t failed_before = 0; // files already reported as failed (counted in the summary)
};

// Runs `job` for each item, in a process of its own; answers 0 when every job succeeded (and
// nothing failed before), else 1.
int run_batch(const std::vector<batch_item> &items, const batch_options &opt,
              const std::function<bool(const batch_item &)> &job);

// From within a job: the file's length once known, and the audio delivered so far (sent at
// most a few times a second unless `final`).
void job_length(double seconds);
void job_progress(double seconds_done, bool final = false);

// The number of processors, for -j's default.
int processor_count();
