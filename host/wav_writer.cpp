/*
 * Streams 16-bit samples out behind a WAV header whose sizes are known only at the end. open or
 * open_stream takes the destination and writes a first header, write appends and counts bytes, and
 * finish goes back to offset 0 with the true sizes when the descriptor allows it, closes what it
 * owns and renames the temporary file. When open or finish fails, discard removes that file; the
 * destructor calls it too, so an abandoned writer cleans up. The signal guard is set and cleared
 * along with temp_path_.
 */
#include "wav_writer.h"

#include "paths.h"
#include "unfinished_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr size_t PLAIN_HEADER = 44;
constexpr size_t DS64_CHUNK = 36; // "ds64", its size, three 64-bit sizes and a table length
constexpr uint32_t UNKNOWN = 0xffffffffu;

void put16(uint8_t *p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
void put32(uint8_t *p, uint32_t v) {
    put16(p, v & 0xffff);
    put16(p + 2, v >> 16);
}
void put64(uint8_t *p, uint64_t v) {
    put32(p, uint32_t(v));
    put32(p + 4, uint32_t(v >> 32));
}

// riff_reserved and rf64 have the same length, 80 bytes, so one can overwrite the other without
// moving samples. unknown_length has the plain 44-byte layout with 0xFFFFFFFF in both size fields.
enum class header_form { riff, riff_reserved, rf64, unknown_length };

// Writes the header into h and answers its length.
size_t fill_header(uint8_t *h, header_form form, int channels, uint32_t rate, uint64_t data_bytes) {
    const uint32_t block = uint32_t(channels) * 2;
    const bool extra = form == header_form::riff_reserved || form == header_form::rf64;
    const size_t length = PLAIN_HEADER + (extra ? DS64_CHUNK : 0);
    // The RIFF size leaves out the file's first 8 bytes: 1000 data bytes behind a plain header
    // give 44 - 8 + 1000 = 1036.
    const uint64_t riff_size = length - 8 + data_bytes;
    const bool small = form == header_form::riff || form == header_form::riff_reserved;
    std::memcpy(h, form == header_form::rf64 ? "RF64" : "RIFF", 4);
    put32(h + 4, small ? uint32_t(riff_size) : UNKNOWN);
    std::memcpy(h + 8, "WAVE", 4);
    uint8_t *p = h + 12;
    if (extra) {
        std::memset(p, 0, DS64_CHUNK);
        std::memcpy(p, form == header_form::rf64 ? "ds64" : "JUNK", 4);
        put32(p + 4, DS64_CHUNK - 8);
        if (form == header_form::rf64) {
            put64(p + 8, riff_size);
            put64(p + 16, data_bytes);
            put64(p + 24, data_bytes / block); // sample frames
        }
        p += DS64_CHUNK;
    }
    std::memcpy(p, "fmt ", 4);
    put32(p + 4, 16);
    put16(p + 8, 1); // integer PCM
    put16(p + 10, uint32_t(channels));
    put32(p + 12, rate);
    put32(p + 16, rate * block);
    put16(p + 20, block);
    put16(p + 22, 16);
    std::memcpy(p + 24, "data", 4);
    put32(p + 28, small ? uint32_t(data_bytes) : UNKNOWN);
    return length;
}

} // namespace

wav_writer::~wav_writer() {
    discard();
}

bool wav_writer::open(const std::string &path, int channels, uint32_t rate,
                      uint64_t expected_bytes) {
    discard();
    channels_ = channels;
    rate_ = rate;
    data_bytes_ = 0;
    final_path_ = path;
    temp_path_.clear();
    const bool direct = written_in_place(path);
    if (direct) {
        fd_ = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    } else {
        // Beside the final name, so that the rename stays on one file system.
        temp_path_ = path + "." + std::to_string(::getpid()) + ".part";
        // Named for removal before it exists, so a signal can never leave it behind.
        unfinished_file_set(temp_path_);
        // Readable as well as writable, because make_room reads samples back.
        fd_ = ::open(temp_path_.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    }
    if (fd_ < 0) {
        if (!temp_path_.empty()) unfinished_file_set("");
        temp_path_.clear();
        return false;
    }
    own_fd_ = true;
    // Written in place, a regular file behind /dev/stdout still gets its sizes at the end.
    struct stat st;
    // The offset must be 0 since the final header goes to the file's start; with a descriptor
    // already further in, that would overwrite earlier content.
    seekable_ = ::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode) && ::lseek(fd_, 0, SEEK_CUR) == 0;
    // Half the limit leaves a margin for a low estimate: by default, more than 2147483647 expected
    // bytes reserve the room.
    reserved_ = seekable_ && expected_bytes > riff_limit_ / 2;
    uint8_t h[PLAIN_HEADER + DS64_CHUNK];
    const size_t n = fill_header(h,
                                 !seekable_  ? header_form::unknown_length
                                 : reserved_ ? header_form::riff_reserved
                                             : header_form::riff,
                                 channels, rate, 0);
    if (write_bytes(h, n)) return true;
    // discard's system calls can change errno, so the write's error is kept across it.
    const int saved = errno;
    discard();
    errno = saved;
    return false;
}

bool wav_writer::open_stream(int fd, int channels, uint32_t rate) {
    discard();
    fd_ = fd;
    own_fd_ = false;
    seekable_ = false;
    reserved_ = false;
    channels_ = channels;
    rate_ = rate;
    data_bytes_ = 0;
    final_path_.clear();
    temp_path_.clear();
    uint8_t h[PLAIN_HEADER];
    fill_header(h, header_form::unknown_length, channels, rate, 0);
    return write_bytes(h, sizeof h);
}

bool wav_writer::write(const int16_t *samples, size_t count) {
    // WAV samples are little-endian, as on every platform the host runs on.
    if (!write_bytes(samples, count * 2)) return false;
    data_bytes_ += count * 2;
    return true;
}

bool wav_writer::finish() {
    if (fd_ < 0) {
        errno = EBADF;
        return false;
    }
    bool ok = !seekable_ || write_header_at_start();
    int saved = errno;
    // A failing close can report a delayed write error, so it counts as failure; an earlier error
    // keeps its errno.
    if (own_fd_ && ::close(fd_) != 0 && ok) {
        ok = false;
        saved = errno;
    }
    // Cleared before the discard below, which would otherwise close the same descriptor number a
    // second time.
    fd_ = -1;
    if (ok && !temp_path_.empty() && ::rename(temp_path_.c_str(), final_path_.c_str()) != 0) {
        ok = false;
        saved = errno;
    }
    if (ok) {
        if (!temp_path_.empty()) unfinished_file_set("");
        temp_path_.clear();
        return true;
    }
    discard();
    errno = saved;
    return false;
}

void wav_writer::discard() {
    if (fd_ >= 0 && own_fd_) ::close(fd_);
    fd_ = -1;
    if (!temp_path_.empty()) {
        ::unlink(temp_path_.c_str());
        // The guard is dropped after the unlink, so a signal between the two still finds the file
        // named for removal.
        unfinished_file_set("");
    }
    temp_path_.clear();
}

bool wav_writer::write_header_at_start() {
    const size_t plain = reserved_ ? PLAIN_HEADER + DS64_CHUNK : PLAIN_HEADER;
    header_form form = reserved_ ? header_form::riff_reserved : header_form::riff;
    // With the default limit and a 44-byte header, 4294967259 data bytes give exactly 4294967295
    // and stay RIFF; one sample more makes it RF64.
    if (plain - 8 + data_bytes_ > riff_limit_) {
        if (!reserved_ && !make_room(DS64_CHUNK)) return false;
        form = header_form::rf64;
    }
    uint8_t h[PLAIN_HEADER + DS64_CHUNK];
    const size_t n = fill_header(h, form, channels_, rate_, data_bytes_);
    if (::lseek(fd_, 0, SEEK_SET) != 0) return false;
    return write_bytes(h, n);
}

// Moves the samples `bytes` further into the file, from the end backwards, so that the header
// can grow in front of them.
bool wav_writer::make_room(uint64_t bytes) {
    std::vector<uint8_t> buffer(size_t(1) << 20);
    uint64_t end = PLAIN_HEADER + data_bytes_;
    // The last block goes first because source and target overlap: moving up by 36 bytes from the
    // front would overwrite samples not yet read.
    while (end > PLAIN_HEADER) {
        const size_t n = size_t(std::min<uint64_t>(buffer.size(), end - PLAIN_HEADER));
        const uint64_t from = end - n;
        size_t got = 0;
        while (got < n) {
            const ssize_t r = ::pread(fd_, buffer.data() + got, n - got, off_t(from + got));
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) {
                // pread leaves errno alone at end of file, so the early end gets an error of its
                // own.
                if (r == 0) errno = EIO;
                return false;
            }
            got += size_t(r);
        }
        if (::lseek(fd_, off_t(from + bytes), SEEK_SET) < 0 || !write_bytes(buffer.data(), n))
            return false;
        end = from;
    }
    return true;
}

bool wav_writer::write_bytes(const void *data, size_t n) {
    const char *p = static_cast<const char *>(data);
    while (n > 0) {
        const ssize_t done = ::write(fd_, p, n);
        if (done < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // A write that makes no progress ends the loop with an error instead of repeating for
        // ever.
        if (done == 0) {
            errno = ENOSPC;
            return false;
        }
        p += done;
        n -= size_t(done);
    }
    return true;
}
