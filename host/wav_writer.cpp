#include "wav_writer.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr size_t HEADER_BYTES = 44;

void put16(uint8_t *p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
void put32(uint8_t *p, uint32_t v) {
    put16(p, v & 0xffff);
    put16(p + 2, v >> 16);
}

// RIFF sizes are 32-bit: a longer stream keeps the largest that fits.
uint32_t clamp32(uint64_t v) {
    return v > 0xffffffffu ? 0xffffffffu : uint32_t(v);
}

void fill_header(uint8_t *h, int channels, uint32_t rate, uint64_t data_bytes) {
    const uint32_t block = uint32_t(channels) * 2;
    std::memcpy(h, "RIFF", 4);
    put32(h + 4, clamp32(data_bytes + HEADER_BYTES - 8));
    std::memcpy(h + 8, "WAVEfmt ", 8);
    put32(h + 16, 16);
    put16(h + 20, 1); // integer PCM
    put16(h + 22, uint32_t(channels));
    put32(h + 24, rate);
    put32(h + 28, rate * block);
    put16(h + 32, block);
    put16(h + 34, 16);
    std::memcpy(h + 36, "data", 4);
    put32(h + 40, clamp32(data_bytes));
}

} // namespace

wav_writer::~wav_writer() {
    if (fd_ >= 0) ::close(fd_);
}

bool wav_writer::open(const std::string &path, int channels, uint32_t rate) {
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd_ < 0) return false;
    channels_ = channels;
    rate_ = rate;
    uint8_t h[HEADER_BYTES];
    fill_header(h, channels, rate, 0);
    return write_bytes(h, sizeof h);
}

bool wav_writer::write(const int16_t *samples, size_t count) {
    // WAV samples are little-endian, as on every platform the host runs on.
    if (!write_bytes(samples, count * 2)) return false;
    data_bytes_ += count * 2;
    return true;
}

bool wav_writer::close() {
    if (fd_ < 0) return false;
    bool ok = true;
    if (::lseek(fd_, 0, SEEK_SET) == 0) {
        uint8_t h[HEADER_BYTES];
        fill_header(h, channels_, rate_, data_bytes_);
        ok = write_bytes(h, sizeof h);
    }
    if (::close(fd_) != 0) ok = false;
    fd_ = -1;
    return ok;
}

bool wav_writer::write_bytes(const void *data, size_t n) {
    const char *p = static_cast<const char *>(data);
    while (n > 0) {
        const ssize_t done = ::write(fd_, p, n);
        if (done < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += done;
        n -= size_t(done);
    }
    return true;
}
