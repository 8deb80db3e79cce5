// What must not outlive an interrupted run (SIGINT, SIGTERM, SIGHUP): the output file being
// written under its temporary name, a copy of standard input, and the processes of a batch's
// jobs, which are stopped (and so remove their own temporary files) before plughost ends.
#pragma once

#include <string>
#include <sys/types.h>

// Installs the signal handlers; called once at start.
void unfinished_file_guard();
// The temporary file now being written, or "" once it is renamed or removed.
void unfinished_file_set(const std::string &path);
// The copy of standard input read as a file, removed at the end of the run as well.
void unfinished_input_set(const std::string &path);
// The batch's job processes.
void unfinished_child_add(pid_t pid);
void unfinished_child_remove(pid_t pid);
void unfinished_children_clear();
