// While alive, the process's standard output goes elsewhere: the plug-ins write lines of their
// own there, which must not mix with the host's output. With `verbose` they go to standard
// error, otherwise nowhere.
#pragma once

class quiet_stdout {
  public:
    explicit quiet_stdout(bool verbose);
    ~quiet_stdout();
    quiet_stdout(const quiet_stdout &) = delete;
    quiet_stdout &operator=(const quiet_stdout &) = delete;

  private:
    int saved_ = -1;
};
