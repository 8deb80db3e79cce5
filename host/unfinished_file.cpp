#include "unfinished_file.h"

#include <csignal>
#include <cstring>
#include <unistd.h>

namespace {

// Read by the signal handler: a fixed buffer, and a flag set only once it is complete.
struct unfinished_file_state {
    char path[4096];
    volatile sig_atomic_t set;
};
unfinished_file_state the_unfinished_file;

extern "C" void remove_and_stop(int signal_number) {
    if (the_unfinished_file.set) ::unlink(the_unfinished_file.path);
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);
}

} // namespace

void unfinished_file_guard() {
    for (int s : {SIGINT, SIGTERM, SIGHUP}) std::signal(s, remove_and_stop);
}

void unfinished_file_set(const std::string &path) {
    the_unfinished_file.set = 0;
    if (path.empty() || path.size() >= sizeof the_unfinished_file.path) return;
    std::memcpy(the_unfinished_file.path, path.c_str(), path.size() + 1);
    the_unfinished_file.set = 1;
}
