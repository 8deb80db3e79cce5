// The output file being written under its temporary name, removed when plughost is interrupted
// (SIGINT, SIGTERM, SIGHUP) so that no temporary file outlives the run. One at a time per
// process: plughost writes its outputs one after the other (`mp3 -j` in processes of their own).
#pragma once

#include <string>

// Installs the signal handlers; called once at start.
void unfinished_file_guard();
// The temporary file now being written, or "" once it is renamed or removed.
void unfinished_file_set(const std::string &path);
