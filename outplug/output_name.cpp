/*
 * Derives the output path by plain text work on the source path, without touching the file system.
 * Unusable sources are refused first; then the start of the file name is found, and the last dot
 * after it marks where ".mp3" goes.
 */
#include "outplug/output_name.h"

namespace {

bool is_separator(char c) {
#if defined(_WIN32)
    return c == '/' || c == '\\';
#else
    return c == '/';
#endif
}

bool ends_in_mp3(std::string_view s) {
    if (s.size() < 4) return false;
    std::string_view tail = s.substr(s.size() - 4);
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    return tail[0] == '.' && lower(tail[1]) == 'm' && lower(tail[2]) == 'p' && tail[3] == '3';
}

} // namespace

// source must not view out's own storage, since out is cleared before source is read.
bool make_output_name(std::string_view source, std::string &out) {
    out.clear();
    if (source.empty() || is_separator(source.back()) || ends_in_mp3(source)) return false;

    size_t name_start = source.size();
    while (name_start > 0 && !is_separator(source[name_start - 1])) --name_start;
    // The extension starts at the last '.' of the file-name part; a leading '.' (a hidden
    // file's name) is not one.
    size_t stem_end = source.size();
    // Stopping at name_start + 1 leaves the name's first character untested: "a.b/song" gives
    // "a.b/song.mp3", "x.y.wav" gives "x.y.mp3" and "/a/.wav" gives "/a/.wav.mp3".
    for (size_t i = source.size(); i > name_start + 1; --i) {
        if (source[i - 1] == '.') {
            stem_end = i - 1;
            break;
        }
    }
    out.reserve(stem_end + 4);
    out.assign(source.substr(0, stem_end));
    out += ".mp3";
    return true;
}
