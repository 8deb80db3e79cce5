#include "progress.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sys/ioctl.h>
#include <unistd.h>

bool stderr_is_terminal() {
    return ::isatty(STDERR_FILENO) == 1;
}

int terminal_columns() {
    struct winsize ws;
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
    if (const char *c = std::getenv("COLUMNS")) {
        const int n = std::atoi(c);
        if (n > 0) return n;
    }
    return 80;
}

std::string format_duration(double seconds) {
    char text[64];
    if (!(seconds >= 0)) seconds = 0;
    if (seconds < 59.95) {
        std::snprintf(text, sizeof text, "%.1f s", seconds);
        return text;
    }
    const long whole = long(seconds + 0.5);
    if (whole < 3600)
        std::snprintf(text, sizeof text, "%ld min %ld s", whole / 60, whole % 60);
    else
        std::snprintf(text, sizeof text, "%ld h %ld min", whole / 3600, whole / 60 % 60);
    return text;
}

std::string format_timestamp(double seconds) {
    if (!(seconds >= 0)) seconds = 0;
    const unsigned long long ms = (unsigned long long)std::llround(seconds * 1000.0);
    char text[64];
    std::snprintf(text, sizeof text, "%llu:%02llu:%02llu.%03llu", ms / 3600000, ms / 60000 % 60,
                  ms / 1000 % 60, ms % 1000);
    return text;
}

namespace {

bool continuation(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// The byte length of the first `columns` characters of `text`.
size_t prefix_bytes(const std::string &text, size_t columns) {
    size_t at = 0;
    for (size_t n = 0; at < text.size() && n < columns; ++n) {
        ++at;
        while (at < text.size() && continuation(text[at])) ++at;
    }
    return at;
}

// A clock for the line: "0:07", "12:04", "1:02:03".
std::string clock_text(double seconds) {
    if (!(seconds >= 0)) seconds = 0;
    const long s = long(seconds + 0.5);
    char text[48];
    if (s >= 3600)
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
    else
        std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
    return text;
}

} // namespace

size_t text_columns(const std::string &text) {
    size_t n = 0;
    for (char c : text) n += continuation(c) ? 0 : 1;
    return n;
}

std::string shorten_middle(const std::string &name, size_t columns) {
    const size_t have = text_columns(name);
    if (have <= columns) return name;
    if (columns == 0) return "";
    if (columns == 1) return "…";
    const size_t head = (columns - 1) / 2, tail = columns - 1 - head;
    const size_t tail_start = prefix_bytes(name, have - tail);
    return name.substr(0, prefix_bytes(name, head)) + "…" + name.substr(tail_start);
}

std::string batch_line(const batch_status &s, int width) {
    const size_t room = width > 1 ? size_t(width - 1) : 0;
    std::string line = "plughost: ";
    if (s.total > 1) line += std::to_string(s.done) + "/" + std::to_string(s.total) + " files, ";
    line += format_duration(s.audio_done) + " of audio, " + clock_text(s.elapsed) + " elapsed";
    if (s.left >= 0) line += ", " + clock_text(s.left) + " left";
    // The name where there is room for a useful part of it.
    const size_t used = text_columns(line);
    if (!s.name.empty() && used + 2 + 8 <= room)
        line += ": " + shorten_middle(s.name, room - used - 2);
    if (text_columns(line) > room) line = line.substr(0, prefix_bytes(line, room));
    return line;
}

void progress_line::show(const batch_status &s) {
    if (!enabled_) return;
    const std::string line = batch_line(s, terminal_columns());
    // Back to the line's start, the text, and the rest of the old line cleared.
    std::fprintf(stderr, "\r%s\x1b[K", line.c_str());
    std::fflush(stderr);
    shown_ = true;
}

void progress_line::clear() {
    if (!shown_) return;
    std::fputs("\r\x1b[K", stderr);
    std::fflush(stderr);
    shown_ = false;
}
