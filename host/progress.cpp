#include "progress.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sys/ioctl.h>
#include <unistd.h>
#include <vector>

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

// One character of UTF-8 text: its length in bytes and the columns a terminal gives it (two for
// the wide characters of East Asian scripts, none for combining marks).
struct character {
    size_t bytes;
    size_t columns;
};

character character_at(const std::string &text, size_t at) {
    const auto c = static_cast<unsigned char>(text[at]);
    size_t n = c < 0x80             ? 1
               : (c & 0xE0) == 0xC0 ? 2
               : (c & 0xF0) == 0xE0 ? 3
               : (c & 0xF8) == 0xF0 ? 4
                                    : 1;
    if (at + n > text.size()) n = text.size() - at;
    uint32_t code = n == 1 ? c : c & (0x7F >> n);
    for (size_t i = 1; i < n; ++i) {
        const auto b = static_cast<unsigned char>(text[at + i]);
        if ((b & 0xC0) != 0x80) return {i, 1}; // not UTF-8: each byte a column
        code = code << 6 | (b & 0x3F);
    }
    if ((code >= 0x0300 && code <= 0x036F) || code == 0x200B || (code >= 0xFE00 && code <= 0xFE0F))
        return {n, 0};
    const bool wide = (code >= 0x1100 && code <= 0x115F) || (code >= 0x2E80 && code <= 0xA4CF) ||
                      (code >= 0xAC00 && code <= 0xD7A3) || (code >= 0xF900 && code <= 0xFAFF) ||
                      (code >= 0xFE30 && code <= 0xFE4F) || (code >= 0xFF00 && code <= 0xFF60) ||
                      (code >= 0xFFE0 && code <= 0xFFE6) || (code >= 0x1F300 && code <= 0x1FAFF) ||
                      (code >= 0x20000 && code <= 0x3FFFD);
    return {n, wide ? size_t(2) : size_t(1)};
}

// The byte length of the longest start of `text` within `columns` columns.
size_t prefix_bytes(const std::string &text, size_t columns) {
    size_t at = 0, used = 0;
    while (at < text.size()) {
        const character ch = character_at(text, at);
        if (used + ch.columns > columns) break;
        used += ch.columns;
        at += ch.bytes;
    }
    return at;
}

// The byte offset of the shortest end of `text` that takes at most `columns` columns.
size_t suffix_start(const std::string &text, size_t columns) {
    std::vector<character> chars;
    for (size_t at = 0; at < text.size(); at += chars.back().bytes)
        chars.push_back(character_at(text, at));
    size_t start = text.size(), used = 0;
    for (size_t i = chars.size(); i-- > 0;) {
        if (used + chars[i].columns > columns) break;
        used += chars[i].columns;
        start -= chars[i].bytes;
    }
    return start;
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
    for (size_t at = 0; at < text.size();) {
        const character ch = character_at(text, at);
        n += ch.columns;
        at += ch.bytes;
    }
    return n;
}

std::string shorten_middle(const std::string &name, size_t columns) {
    if (text_columns(name) <= columns) return name;
    if (columns == 0) return "";
    // The columns a wide character leaves over at the start go to the end.
    const std::string head = name.substr(0, prefix_bytes(name, (columns - 1) / 2));
    return head + "…" + name.substr(suffix_start(name, columns - 1 - text_columns(head)));
}

std::string batch_line(const batch_status &s, int width) {
    const size_t room = width > 1 ? size_t(width - 1) : 0;
    // "[12/30] 1:02:03 of audio, 0:05 elapsed, 0:07 left: name", the elapsed time dropped
    // first where the name would not have a dozen columns.
    std::string head;
    if (s.total > 1) {
        char counter[48];
        std::snprintf(counter, sizeof counter, "[%zu/%zu] ", s.done, s.total);
        head = counter;
    }
    head += clock_text(s.audio_done);
    head += " of audio";
    const std::string elapsed = ", " + clock_text(s.elapsed) + " elapsed";
    const std::string left = s.left >= 0 ? ", " + clock_text(s.left) + " left" : std::string();
    constexpr size_t least_name = 12;
    std::string line = head + elapsed + left;
    if (!s.name.empty() && text_columns(line) + 2 + least_name > room) line = head + left;
    const size_t used = text_columns(line);
    if (!s.name.empty() && used + 2 + least_name <= room)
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
