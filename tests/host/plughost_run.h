// Running plughost as a user does, for the tests of its commands: the command line, its output,
// its status, and scratch files of the test process's own.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

inline const std::string host = std::string(AACPLUG_BUILD_DIR) + "/bin/plughost";
inline const std::string fixtures = AACPLUG_FIXTURES;

struct run_result {
    int status;
    std::string out, err;
};

inline std::string slurp(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Runs plughost with `args`, after the shell commands `before` (a limit, say).
inline run_result run(const std::string &args, const std::string &before = "") {
    // Test cases may run at the same time in separate processes.
    const std::string tag = std::to_string(::getpid());
    const std::string out = "/tmp/plughost_test." + tag + ".out";
    const std::string err = "/tmp/plughost_test." + tag + ".err";
    const std::string line = before + (before.empty() ? "" : "; ") + host + " " + args;
    const int rc = std::system(("(" + line + ") >" + out + " 2>" + err).c_str());
    return {WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, slurp(out), slurp(err)};
}

// Standard output of a shell command.
inline std::string capture(const std::string &command) {
    std::string out;
    if (std::FILE *p = popen(command.c_str(), "r")) {
        char buf[65536];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        pclose(p);
    }
    return out;
}

inline bool has(const std::string &text, const std::string &part) {
    return text.find(part) != std::string::npos;
}

// Samples per channel of an MP3 as ffmpeg decodes it (the LAME tag's delay and padding dropped).
inline long mp3_samples(const std::string &path) {
    const std::string probe =
        capture("ffprobe -v error -show_entries stream=channels -of csv=p=0 " + path);
    const long channels = std::atol(probe.c_str());
    const std::string bytes = capture("ffmpeg -v error -i " + path + " -f s16le - | wc -c");
    return channels > 0 ? std::atol(bytes.c_str()) / (2 * channels) : -1;
}

inline long file_size(const std::string &path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? long(st.st_size) : -1;
}

// A folder of this process's own: the cases run as parallel processes and reuse file names.
struct scratch_folder {
    const std::string dir = "/tmp/plughost_test_dir." + std::to_string(getpid());
    scratch_folder() { std::system(("mkdir -p " + dir).c_str()); }
    ~scratch_folder() { std::system(("rm -rf " + dir).c_str()); }
};

inline std::string scratch(const std::string &name) {
    static const scratch_folder folder;
    return folder.dir + "/" + name;
}
