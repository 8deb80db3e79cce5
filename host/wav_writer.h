// A 16-bit PCM WAV file written as it goes. A file is written under a temporary name beside its
// final one and renamed over it only when complete, so no partial WAV is ever left under the
// final name. A device or pipe (standard output among them) is written directly, its header
// carrying the "unknown length" sizes where nothing can be rewritten.
//
// RIFF sizes are 32-bit: a WAV whose data passes them is written as RF64 (a "ds64" chunk with
// 64-bit sizes and 0xFFFFFFFF in the 32-bit fields), as libsndfile does. When the stream is
// expected to be that long, a "JUNK" chunk of the ds64 chunk's size is kept after the RIFF header
// for it; otherwise the header is the usual 44 bytes, and the rare stream that passes the limit
// all the same has its data moved up to make room.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class wav_writer {
  public:
    // `riff_limit` is the largest RIFF size field; tests lower it to reach RF64 with small files.
    explicit wav_writer(uint64_t riff_limit = 0xffffffffu) : riff_limit_(riff_limit) {}
    ~wav_writer();
    wav_writer(const wav_writer &) = delete;
    wav_writer &operator=(const wav_writer &) = delete;

    // Starts the WAV for `path` (a temporary file beside it, or the device itself), expecting
    // about `expected_bytes` of samples; false (with errno set) when it cannot.
    bool open(const std::string &path, int channels, uint32_t rate, uint64_t expected_bytes);
    // Starts a WAV on an open descriptor that cannot seek (standard output); it stays the
    // caller's.
    bool open_stream(int fd, int channels, uint32_t rate);
    // Appends interleaved samples; false (with errno set) on a write error.
    bool write(const int16_t *samples, size_t count);
    // Fills in the sizes, closes and gives the file its final name; false (with errno set) when
    // any of it fails, the temporary file then removed.
    bool finish();
    // Closes and removes the temporary file (nothing is left under either name).
    void discard();

    uint64_t data_bytes() const { return data_bytes_; }

  private:
    bool write_bytes(const void *data, size_t n);
    bool write_header_at_start();
    bool make_room(uint64_t bytes);

    uint64_t riff_limit_;
    int fd_ = -1;
    bool own_fd_ = true;
    bool seekable_ = false;
    bool reserved_ = false; // the header holds a JUNK chunk where a ds64 chunk can go
    int channels_ = 0;
    uint32_t rate_ = 0;
    uint64_t data_bytes_ = 0;
    std::string final_path_, temp_path_; // temp_path_ empty when written directly
};
