// The batch's progress line and the times plughost shows its user. The line is fitted to the
// terminal's width (a long file name shortened in the middle) so that it never wraps, and is
// redrawn in place on standard error, only when that is a terminal.
#pragma once

#include <cstddef>
#include <string>

// Whether standard error is a terminal.
bool stderr_is_terminal();
// Columns of the terminal on standard error (COLUMNS, or 80, when it does not say).
int terminal_columns();

// A length of audio or time, as a person says it: "0.4 s", "8.0 s", "41 min 10 s", "2 h 1 min".
std::string format_duration(double seconds);
// A time stamp, "h:mm:ss.mmm" (0:00:08.026).
std::string format_timestamp(double seconds);

// Columns `text` takes (UTF-8: one per character).
size_t text_columns(const std::string &text);
// `name` in at most `columns` columns: the start and the end kept, "…" between them.
std::string shorten_middle(const std::string &name, size_t columns);

struct batch_status {
    size_t done = 0, total = 0; // files finished (or skipped) of all
    double audio_done = 0;      // seconds of audio delivered so far
    double elapsed = 0;         // seconds since the batch started
    double left = -1;           // estimated seconds still to go, negative when unknown
    std::string name;           // the file being worked on
};

// The progress line in fewer than `width` columns (the last column is never written, so a
// terminal does not wrap).
std::string batch_line(const batch_status &s, int width);

// Redraws the batch's line in place on standard error; clear() removes it (before a message,
// and at the end).
class progress_line {
  public:
    explicit progress_line(bool enabled) : enabled_(enabled) {}
    ~progress_line() { clear(); }
    void show(const batch_status &s);
    void clear();
    bool enabled() const { return enabled_; }

  private:
    bool enabled_;
    bool shown_ = false;
};
