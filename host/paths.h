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
// The output of the input `file` with `extension` (".mp3", or "" for a folder): beside it, or in
// `folder` when that is not empty; "stdin" stands for standard input's name.
std::string output_path(const std::string &folder, const std::string &file,
                        const std::string &extension);
// Creates `dir` and the folders above it that are missing; false (errno set) when it cannot.
bool make_folders(const std::string &dir);

// Why writes into the file at `path` failed, in the system's words: a write past its end fails
// as they did (a full disk, a file-size limit); "" when it succeeds.
std::string write_problem(const std::string &path);
// Why a file cannot be created at `path`, in the system's words, or "" when it can.
std::string creation_problem(const std::string &path);

// Why `path` cannot be read as a stream before anything opens it: "is a directory", "is
// empty", or the system's reason ("No such file or directory"); "" when it can be read.
std::string input_problem(const std::string &path);

// Standard input as a file: "-" among the inputs.
inline bool is_standard_input(const std::string &file) {
    return file == "-";
}
// The name an input is shown under in messages ("standard input" for "-").
inline std::string shown_name(const std::string &file) {
    return is_standard_input(file) ? std::string("standard input") : file;
}
// The path the plug-ins open for an input: the copy of standard input for "-".
std::string readable_path(const std::string &file);
// Copies standard input into a temporary file that the plug-ins can open and seek in; false
// with `error` set when it cannot. The copy is removed at the end of the run.
bool copy_standard_input(std::string &error);
void remove_standard_input_copy();
