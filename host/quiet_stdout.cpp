/*
 * Swaps the descriptor under standard output and puts it back on destruction, flushing first each
 * time so buffered text lands on its own side.
 */
#include "quiet_stdout.h"

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

quiet_stdout::quiet_stdout(bool verbose) {
    std::fflush(stdout);
    saved_ = ::dup(STDOUT_FILENO);
    if (saved_ < 0) return;
    int target = verbose ? ::dup(STDERR_FILENO) : ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (target < 0) return;
    ::dup2(target, STDOUT_FILENO);
    ::close(target);
}

quiet_stdout::~quiet_stdout() {
    std::fflush(stdout);
    if (saved_ < 0) return;
    ::dup2(saved_, STDOUT_FILENO);
    ::close(saved_);
}
