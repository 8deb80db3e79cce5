// A 16-bit PCM WAV file written as it goes: the header first, with its sizes filled in at the
// end where the output can seek (a pipe or a device keeps the provisional ones).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class wav_writer {
  public:
    wav_writer() = default;
    ~wav_writer();
    wav_writer(const wav_writer &) = delete;
    wav_writer &operator=(const wav_writer &) = delete;

    // Creates or truncates `path`; false (with errno set) when it cannot.
    bool open(const std::string &path, int channels, uint32_t rate);
    // Appends interleaved samples; false on a write error.
    bool write(const int16_t *samples, size_t count);
    // Fills in the sizes and closes; false when that fails.
    bool close();

  private:
    bool write_bytes(const void *data, size_t n);

    int fd_ = -1;
    int channels_ = 0;
    uint32_t rate_ = 0;
    uint64_t data_bytes_ = 0;
};
