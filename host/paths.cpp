/*
 * Derives output names from input names and asks the file system what can be read, created or
 * written. The checks answer with text, an empty string meaning no problem. Standard input goes
 * through a temporary copy whose path is kept in one static string: copy_standard_input has to
 * fill it before readable_path can answer for "-", and remove_standard_input_copy empties it
 * again.
 */
#include "paths.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "unfinished_file.h"

namespace {

std::string standard_input_copy;

// Offset just past the last separator, 0 for a bare name: "a.b/song" gives 4.
size_t name_start(const std::string &path) {
    size_t slash = path.find_last_of('/');
#if defined(_WIN32)
    size_t back = path.find_last_of("\\:");
    if (back != std::string::npos && (slash == std::string::npos || back > slash)) slash = back;
#endif
    return slash == std::string::npos ? 0 : slash + 1;
}

} // namespace

std::string replace_extension(const std::string &path, const std::string &extension) {
    const size_t start = name_start(path);
    // In "a.b/song" the last dot is at 1, before the name's start at 4, so the extension is
    // appended.
    const size_t dot = path.find_last_of('.');
    // A leading dot (".hidden") is part of the name, not an extension.
    if (dot != std::string::npos && dot > start) return path.substr(0, dot) + extension;
    return path + extension;
}

std::string file_name_part(const std::string &path) {
    return path.substr(name_start(path));
}

std::string write_problem(const std::string &path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0) return std::strerror(errno);
    // On success these 64 KiB of zeros stay at the end of the file, so its content is changed by
    // asking.
    static const char zeros[1 << 16] = {};
    const bool wrote = ::write(fd, zeros, sizeof zeros) == ssize_t(sizeof zeros);
    // Kept before close, which may set errno itself.
    const int error = errno;
    ::close(fd);
    return wrote ? std::string() : std::string(std::strerror(error));
}

std::string creation_problem(const std::string &path) {
    // O_EXCL ensures that the file unlinked below is one made here; an existing file is left alone
    // and counts as no problem.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return errno == EEXIST ? std::string() : std::string(std::strerror(errno));
    ::close(fd);
    ::unlink(path.c_str());
    return "";
}

std::string output_path(const std::string &folder, const std::string &file,
                        const std::string &extension) {
    // Folder "out" and extension ".mp3" turn "-" into "out/stdin.mp3".
    const std::string base = is_standard_input(file) ? std::string("stdin") : file;
    if (folder.empty()) return replace_extension(base, extension);
    return folder + (folder.back() == '/' ? "" : "/") +
           replace_extension(file_name_part(base), extension);
}

bool path_exists(const std::string &path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

bool is_directory(const std::string &path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool written_in_place(const std::string &path) {
    if (path.rfind("/dev/", 0) == 0) return true;
    struct stat st;
    // False for a path that does not exist yet, as for a regular file.
    return ::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode);
}

bool same_file(const std::string &a, const std::string &b) {
    struct stat sa, sb;
    if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
    // Device and inode together identify a file, so links to it under other names match too.
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool make_folders(const std::string &dir) {
    std::string path;
    size_t at = 0;
    while (at != std::string::npos) {
        // For "a/b" this tries "a", then the whole path once no slash is left. Starting at 1 skips
        // the slash of an absolute path.
        at = dir.find('/', at + 1);
        path = dir.substr(0, at);
        if (!path.empty() && !is_directory(path) && ::mkdir(path.c_str(), 0777) != 0 &&
            errno != EEXIST)
            return false;
    }
    return is_directory(dir);
}

std::string input_problem(const std::string &path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return std::strerror(errno);
    if (S_ISDIR(st.st_mode)) return "is a directory";
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::strerror(errno);
    ::close(fd);
    // Only a regular file's size tells that it is empty; a pipe may show 0 and still deliver data.
    if (S_ISREG(st.st_mode) && st.st_size == 0) return "is empty";
    return "";
}

std::string readable_path(const std::string &file) {
    return is_standard_input(file) ? standard_input_copy : file;
}

bool copy_standard_input(std::string &error) {
    const char *tmp = std::getenv("TMPDIR");
    std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/plughost-stdin.XXXXXX";
    // mkstemp replaces the X's within path itself, so the real name is known only after this call.
    const int fd = ::mkstemp(path.data());
    if (fd < 0) {
        error =
            std::string("cannot make a temporary copy of standard input: ") + std::strerror(errno);
        return false;
    }
    // Recorded before any data is copied, so that the failure path below can remove the file.
    standard_input_copy = path;
    unfinished_input_set(path);
    bool ok = fd >= 0;
    char buf[1 << 16];
    while (ok) {
        const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) ok = false;
        // Zero is the end of the input and leaves ok true; a negative count has just cleared it.
        if (n <= 0) break;
        // A write may take fewer bytes than asked, so the rest is sent again from done.
        for (ssize_t done = 0; ok && done < n;) {
            const ssize_t w = ::write(fd, buf + done, size_t(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0)
                ok = false;
            else
                done += w;
        }
    }
    if (!ok)
        error =
            std::string("cannot make a temporary copy of standard input: ") + std::strerror(errno);
    // Closing can bring out a late write error; it is reported only when no earlier one was.
    if (fd >= 0 && ::close(fd) != 0 && ok) {
        ok = false;
        error =
            std::string("cannot make a temporary copy of standard input: ") + std::strerror(errno);
    }
    if (!ok) remove_standard_input_copy();
    return ok;
}

void remove_standard_input_copy() {
    // No copy, or one removed already: calling again does nothing.
    if (standard_input_copy.empty()) return;
    unfinished_input_set("");
    ::unlink(standard_input_copy.c_str());
    standard_input_copy.clear();
}
