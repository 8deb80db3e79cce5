/*
 * Wraps a POSIX descriptor in a small heap object that platform_open_read creates and
 * platform_close destroys. Reads advance the descriptor's own position, which platform_seek moves.
 */
#include "platform/file_io.h"

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

struct platform_file {
    int fd;
};

platform_file *platform_open_read(const char *path) {
    if (path == nullptr || *path == '\0') return nullptr;
    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat st;
    // Opening a directory read-only succeeds, so the type is checked here, on the descriptor
    // instead of the path, to judge the very file that was opened.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return nullptr;
    }
    auto *f = new (std::nothrow) platform_file{fd};
    // Without the wrapper nobody could close the descriptor later.
    if (f == nullptr) ::close(fd);
    return f;
}

long platform_read(platform_file *file, void *dst, size_t n) {
    if (file == nullptr) return -1;
    for (;;) {
        ssize_t r = ::read(file->fd, dst, n);
        if (r >= 0) return long(r);
        // A signal arriving before any data is no error, so the read is repeated. Short reads are
        // passed on as they are.
        if (errno != EINTR) return -1;
    }
}

bool platform_seek(platform_file *file, uint64_t offset) {
    // A larger offset would turn negative in a signed 64-bit off_t.
    if (file == nullptr || offset > uint64_t(INT64_MAX)) return false;
    return ::lseek(file->fd, off_t(offset), SEEK_SET) != off_t(-1);
}

uint64_t platform_file_size(platform_file *file) {
    struct stat st;
    // A failure answers 0 as well, the same as an empty file.
    if (file == nullptr || ::fstat(file->fd, &st) != 0) return 0;
    return uint64_t(st.st_size);
}

void platform_close(platform_file *file) {
    if (file == nullptr) return;
    ::close(file->fd);
    delete file;
}
