/*
 * Redraws one line on standard error with a carriage return. last_percent_ is -1 until something
 * is drawn, so the first update draws even at 0% and finish stays silent for a bar never shown.
 */
#include "progress.h"

#include <cstdio>
#include <unistd.h>

bool stderr_is_terminal() {
    return ::isatty(STDERR_FILENO) == 1;
}

progress_bar::progress_bar(std::string label, double total_seconds, bool enabled)
    : label_(std::move(label)), total_(total_seconds), enabled_(enabled) {}

progress_bar::~progress_bar() {
    finish();
}

void progress_bar::update(double done_seconds) {
    if (!enabled_) return;
    int percent = total_ > 0 ? int(100.0 * done_seconds / total_) : 0;
    if (percent > 99) percent = 99; // the length is an estimate
    if (percent == last_percent_) return;
    last_percent_ = percent;
    const int width = 30;
    // At 50 percent, 15 hashes are followed by 15 spaces.
    const int filled = percent * width / 100;
    std::fprintf(stderr, "\r%s [%.*s%*s] %3d%%", label_.c_str(), filled,
                 "##############################", width - filled, "", percent);
    std::fflush(stderr);
}

void progress_bar::finish() {
    if (!enabled_ || last_percent_ < 0) return;
    std::fprintf(stderr, "\r%s [##############################] 100%%\n", label_.c_str());
    std::fflush(stderr);
    last_percent_ = -1;
    // Makes the destructor's finish, and later updates, do nothing.
    enabled_ = false;
}
