// A one-line progress bar on standard error, shown only when it is a terminal.
#pragma once

#include <string>

class progress_bar {
  public:
    progress_bar(std::string label, double total_seconds, bool enabled);
    ~progress_bar();
    void update(double done_seconds);
    void finish();

  private:
    std::string label_;
    double total_;
    bool enabled_;
    int last_percent_ = -1;
};

// Whether standard error is a terminal.
bool stderr_is_terminal();
