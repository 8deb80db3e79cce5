// `plughost mp3`: each AAC file decoded by the input plug-in and fed, as the host application
// does, to the output plug-in, which writes NAME.mp3 beside the source (or into --out-dir). The
// MP3 is written under a temporary name, gets the source's tags, and takes its final name only
// when complete.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "commands.h"
#include "decode_ahead.h"
#include "paths.h"
#include "plugins.h"
#include "progress.h"
#include "quiet_stdout.h"
#include "stream_outcome.h"
#include "tags.h"
#include "unfinished_file.h"

namespace {

std::string mp3_for(const host_options &opt, const std::string &input) {
    if (opt.out_dir.empty()) return replace_extension(input, ".mp3");
    std::string dir = opt.out_dir;
    if (dir.back() != '/') dir += '/';
    return dir + replace_extension(file_name_part(input), ".mp3");
}

uint32_t big32(const uint8_t *p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// Whether the encoder finished the MP3: its first frame is the Xing/LAME frame written last, and
// the byte count it records is the file's size. A write that failed at the very end (the
// output plug-in's close answers nothing) leaves either wrong.
bool mp3_complete(const std::string &path) {
    uint8_t head[64] = {};
    std::FILE *f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    const size_t n = std::fread(head, 1, sizeof head, f);
    struct stat st;
    const bool sized = ::fstat(fileno(f), &st) == 0;
    std::fclose(f);
    if (!sized || n < sizeof head || head[0] != 0xff || (head[1] & 0xe0) != 0xe0) return false;
    const bool mpeg1 = (head[1] & 0x18) == 0x18;
    const bool mono = (head[3] & 0xc0) == 0xc0;
    const bool crc = (head[1] & 1) == 0;
    const size_t at = 4 + (crc ? 2 : 0) + (mpeg1 ? (mono ? 17 : 32) : (mono ? 9 : 17));
    if (std::memcmp(head + at, "Xing", 4) != 0 && std::memcmp(head + at, "Info", 4) != 0)
        return false;
    const uint32_t flags = big32(head + at + 4);
    if (!(flags & 2)) return true;
    return big32(head + at + 8 + ((flags & 1) ? 4 : 0)) == uint64_t(st.st_size);
}

// Asks the output plug-in for the MP3 chosen, mono for a mono source unless --channels says.
void send_mp3_choice(const input_plugin &in, const output_plugin &out, const mp3_choice &c) {
    in_stream_report report;
    const std::string layout = input_report(in, report) ? report.source_layout : "";
    ht_encoder_settings settings = mp3_settings_for(c, layout);
    out.message(&settings, nullptr, HT_MSG_ENCODER_SETTINGS);
}

bool transcode_one(const host_options &opt, const std::string &input, bool show_progress) {
    const std::string mp3 = mp3_for(opt, input);
    if (same_file(input, mp3) || mp3 == input) {
        report_error(input, "the source is an MP3 already");
        return false;
    }
    if (path_exists(mp3) && !opt.force) {
        report_error(input, mp3 + " exists (use --force to replace it)");
        return false;
    }
    // The output plug-in names its MP3 after the source name it is handed: a temporary one
    // beside the final MP3.
    const std::string temp_base =
        replace_extension(mp3, "") + "." + std::to_string(::getpid()) + ".part";
    const std::string handed_name = temp_base + ".aac";
    const std::string temp = temp_base + ".mp3";
    input_plugin in;
    output_plugin out;
    std::string error;
    if (!load_input_plugin(in, opt.plugin_folder, error) ||
        !load_output_plugin(out, opt.plugin_folder, error)) {
        report_error(input, error);
        unload_input_plugin(in);
        return false;
    }
    unfinished_file_set(temp);
    bool ok = false;
    uint64_t bytes_total = 0;
    uint32_t rate = 0, frame_bytes = 4;
    in_stream_report report;
    bool have_report = false, decoded = false;
    {
        quiet_stdout q(opt.verbose);
        in.message(nullptr, nullptr, HT_MSG_INITIALISE);
        const int32_t encoder = out.message(nullptr, nullptr, HT_MSG_INITIALISE);
        if (encoder != 2) {
            error = "the MP3 encoder library cannot be loaded";
        } else if (!in.open(input.c_str())) {
            have_report = input_report(in, report);
            error = refusal_reason(input, report, have_report);
        } else {
            uint8_t record[64] = {};
            in.message(record, nullptr, HT_MSG_WAVE_FORMAT);
            wave_info wi{};
            std::memcpy(&wi, record,
                        HT_WAVE_INFO_WIRE_BYTES < sizeof wi ? HT_WAVE_INFO_WIRE_BYTES : sizeof wi);
            wi.file_name = handed_name.c_str();
            rate = wi.sample_rate;
            frame_bytes = wi.channels ? 2u * wi.channels : 4u;
            send_mp3_choice(in, out, opt.mp3);
            if (!out.open(&wi)) {
                error = "cannot write " + mp3 + ": the encoder cannot create it";
            } else {
                progress_bar bar(file_name_part(input), double(wi.duration_seconds), show_progress);
                const double bytes_per_second = double(wi.sample_rate) * wi.channels * 2;
                ok = true;
                {
                    // The input plug-in decodes on a thread of its own while the encoder runs
                    // here: each plug-in is still called from one thread at a time.
                    decode_ahead pcm(in);
                    const uint8_t *data;
                    uint32_t bytes;
                    while (pcm.next(data, bytes)) {
                        if (bytes > 0 && !out.write(data, int32_t(bytes))) {
                            ok = false;
                            break;
                        }
                        bytes_total += bytes;
                        bar.update(double(bytes_total) /
                                   (bytes_per_second > 0 ? bytes_per_second : 1));
                    }
                }
                out.close();
                bar.finish();
                decoded = true;
                if (ok && !mp3_complete(temp)) ok = false;
                if (!ok) error = "cannot write " + mp3 + " (the disk may be full)";
            }
            have_report = input_report(in, report);
            in.close();
        }
        out.message(nullptr, nullptr, HT_MSG_FINALISE);
        in.message(nullptr, nullptr, HT_MSG_FINALISE);
    }
    unload_output_plugin(out);
    unload_input_plugin(in);
    if (ok &&
        !judge_stream(input, report, have_report, bytes_total / frame_bytes, rate, opt.strict)) {
        ::unlink(temp.c_str());
        unfinished_file_set("");
        return false;
    }
    if (ok && !opt.no_tags) {
        source_tags tags;
        std::string problem;
        if (!read_tags(input, tags, problem))
            report_error(input, problem + "; the MP3 is written without it");
        if (!tags.empty() && !write_mp3_tags(temp, tags, problem)) {
            ok = false;
            error = problem;
        }
    }
    if (ok) {
        const std::string note = resampling_note(rate, mp3_file_rate(temp));
        if (!note.empty()) report_error(input, note);
    }
    if (ok && ::rename(temp.c_str(), mp3.c_str()) != 0) {
        ok = false;
        error = "cannot write " + mp3 + ": " + std::strerror(errno);
    }
    if (!ok) {
        if (decoded) ::unlink(temp.c_str());
        report_error(input, error);
    }
    unfinished_file_set("");
    return ok;
}

// Creates `dir` and the folders above it that are missing.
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

} // namespace

int run_mp3(const host_options &opt, const std::vector<std::string> &files, int jobs) {
    if (!opt.out_dir.empty() && !make_folders(opt.out_dir)) {
        report_error("", "cannot create the folder " + opt.out_dir + ": " + std::strerror(errno));
        return 1;
    }
    if (!opt.quiet) report_error("", describe_mp3_choice(opt.mp3));
    // Two sources whose MP3s would have one name: the first is converted, the others reported.
    int status = 0;
    std::vector<std::string> todo;
    std::map<std::string, std::string> taken;
    for (const std::string &f : files) {
        const auto [it, fresh] = taken.emplace(mp3_for(opt, f), f);
        if (fresh) {
            todo.push_back(f);
        } else {
            report_error(f, "not converted: its MP3 " + it->first + " is that of " + it->second);
            status = 1;
        }
    }
    if (jobs <= 1) {
        for (const std::string &f : todo)
            if (!transcode_one(opt, f, !opt.quiet && stderr_is_terminal())) status = 1;
        return status;
    }
    // Each plug-in holds one stream per process: every file gets a child process of its own.
    size_t next = 0;
    int running = 0;
    while (next < todo.size() || running > 0) {
        while (running < jobs && next < todo.size()) {
            std::fflush(nullptr);
            const pid_t pid = ::fork();
            if (pid == 0) _exit(transcode_one(opt, todo[next], false) ? 0 : 1);
            if (pid < 0) {
                report_error(todo[next], "cannot start a process for it");
                status = 1;
            } else {
                ++running;
            }
            ++next;
        }
        int child = 0;
        if (running > 0 && ::wait(&child) > 0) {
            --running;
            if (!WIFEXITED(child) || WEXITSTATUS(child) != 0) status = 1;
        }
    }
    return status;
}
