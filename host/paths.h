// File names the host derives from its inputs.
#pragma once

#include <string>

// The path with the extension of its file-name part replaced by `extension` (".wav"), or the
// extension appended when the name has none. A '.' in a folder name does not count.
std::string replace_extension(const std::string &path, const std::string &extension);

bool path_exists(const std::string &path);
bool is_directory(const std::string &path);
// An output written as it is rather than through a temporary file: a device, a pipe, or
// anything under /dev (/dev/stdout, /dev/full), whatever it leads to.
bool written_in_place(const std::string &path);
// Both names lead to the same existing file.
bool same_file(const std::string &a, const std::string &b);
// The file-name part of a path.
std::string file_name_part(const std::string &path);
// Creates `dir` and the folders above it that are missing; false when it cannot.
bool make_folders(const std::string &dir);
