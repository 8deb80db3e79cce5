#include "paths.h"

#include <cerrno>
#include <sys/stat.h>

namespace {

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
    const size_t dot = path.find_last_of('.');
    // A leading dot (".hidden") is part of the name, not an extension.
    if (dot != std::string::npos && dot > start) return path.substr(0, dot) + extension;
    return path + extension;
}

std::string file_name_part(const std::string &path) {
    return path.substr(name_start(path));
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
    return ::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode);
}

bool same_file(const std::string &a, const std::string &b) {
    struct stat sa, sb;
    if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool make_folders(const std::string &dir) {
    std::string path;
    size_t at = 0;
    while (at != std::string::npos) {
        at = dir.find('/', at + 1);
        path = dir.substr(0, at);
        if (!path.empty() && !is_directory(path) && ::mkdir(path.c_str(), 0777) != 0 &&
            errno != EEXIST)
            return false;
    }
    return is_directory(dir);
}
