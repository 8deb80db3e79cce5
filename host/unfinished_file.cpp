/*
 * Keeps two paths and a table of child pids in static storage, where a signal handler can read
 * them without allocating. Ordinary code updates them as work starts and ends. On a signal the
 * handler stops the children, then unlinks the recorded paths.
 */
#include "unfinished_file.h"

#include <csignal>
#include <cstring>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Read by the signal handler: fixed buffers, each with a flag set only once it is complete.
struct unfinished_path {
    char path[4096];
    volatile sig_atomic_t set;
};
unfinished_path the_unfinished_file, the_input_copy;

constexpr int MAX_CHILDREN = 256;
volatile sig_atomic_t children[MAX_CHILDREN];

void set_path(unfinished_path &p, const std::string &path) {
    // Cleared before the copy, so a signal arriving midway finds no path instead of a half-written
    // one.
    p.set = 0;
    if (path.empty() || path.size() >= sizeof p.path) return;
    std::memcpy(p.path, path.c_str(), path.size() + 1);
    p.set = 1;
}

extern "C" void remove_and_stop(int signal_number) {
    // Every child is signalled before the first wait, so they shut down side by side.
    for (int i = 0; i < MAX_CHILDREN; ++i)
        if (children[i] > 0) ::kill(pid_t(children[i]), signal_number);
    for (int i = 0; i < MAX_CHILDREN; ++i)
        if (children[i] > 0) ::waitpid(pid_t(children[i]), nullptr, 0);
    if (the_unfinished_file.set) ::unlink(the_unfinished_file.path);
    if (the_input_copy.set) ::unlink(the_input_copy.path);
    // With the default action restored, the raised signal ends the process, and its parent sees
    // death by that signal.
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);
}

} // namespace

void unfinished_file_guard() {
    for (int s : {SIGINT, SIGTERM, SIGHUP}) std::signal(s, remove_and_stop);
}

void unfinished_file_set(const std::string &path) {
    set_path(the_unfinished_file, path);
}

void unfinished_input_set(const std::string &path) {
    set_path(the_input_copy, path);
}

void unfinished_child_add(pid_t pid) {
    for (int i = 0; i < MAX_CHILDREN; ++i)
        if (children[i] == 0) {
            children[i] = sig_atomic_t(pid);
            return;
        }
}

void unfinished_child_remove(pid_t pid) {
    // Zero frees the slot; a stale pid could later belong to an unrelated process.
    for (int i = 0; i < MAX_CHILDREN; ++i)
        if (children[i] == sig_atomic_t(pid)) children[i] = 0;
}

void unfinished_children_clear() {
    for (int i = 0; i < MAX_CHILDREN; ++i) children[i] = 0;
    the_input_copy.set = 0; // the batch's, not the job's to remove
}
