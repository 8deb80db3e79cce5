// `plughost mp3`: each AAC file decoded by the input plug-in and fed, as the host application
// does, to the output plug-in, which writes NAME.mp3 beside the source.
#include <cstdio>
#include <cstring>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "commands.h"
#include "decode_ahead.h"
#include "paths.h"
#include "plugins.h"
#include "progress.h"
#include "quiet_stdout.h"

namespace {

bool transcode_one(const host_options &opt, const std::string &input, bool show_progress) {
    const std::string mp3 = replace_extension(input, ".mp3");
    if (same_file(input, mp3) || mp3 == input) {
        report_error(input, "the source is an MP3 already");
        return false;
    }
    if (path_exists(mp3) && !opt.force) {
        report_error(input, mp3 + " exists (use --force to replace it)");
        return false;
    }
    input_plugin in;
    output_plugin out;
    std::string error;
    if (!load_input_plugin(in, opt.plugin_folder, error) ||
        !load_output_plugin(out, opt.plugin_folder, error)) {
        report_error(input, error);
        unload_input_plugin(in);
        return false;
    }
    bool ok = false;
    uint64_t bytes_total = 0;
    {
        quiet_stdout q(opt.verbose);
        in.message(nullptr, nullptr, HT_MSG_INITIALISE);
        const int32_t encoder = out.message(nullptr, nullptr, HT_MSG_INITIALISE);
        if (encoder != 2) {
            error = "the MP3 encoder library cannot be loaded";
        } else if (!in.open(input.c_str())) {
            error = "cannot open the file";
        } else {
            uint8_t record[64] = {};
            in.message(record, nullptr, HT_MSG_WAVE_FORMAT);
            wave_info wi{};
            std::memcpy(&wi, record,
                        HT_WAVE_INFO_WIRE_BYTES < sizeof wi ? HT_WAVE_INFO_WIRE_BYTES : sizeof wi);
            wi.file_name = input.c_str();
            if (!out.open(&wi)) {
                error = "the encoder cannot write " + mp3;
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
                            error = "writing " + mp3 + " failed";
                            break;
                        }
                        bytes_total += bytes;
                        bar.update(double(bytes_total) /
                                   (bytes_per_second > 0 ? bytes_per_second : 1));
                    }
                }
                out.close();
                bar.finish();
            }
            in.close();
        }
        out.message(nullptr, nullptr, HT_MSG_FINALISE);
        in.message(nullptr, nullptr, HT_MSG_FINALISE);
    }
    unload_output_plugin(out);
    unload_input_plugin(in);
    if (ok && bytes_total == 0) {
        ok = false;
        error = "no AAC audio could be decoded";
        ::unlink(mp3.c_str());
    }
    if (!ok) report_error(input, error);
    return ok;
}

} // namespace

int run_mp3(const host_options &opt, const std::vector<std::string> &files, int jobs) {
    if (jobs <= 1) {
        int status = 0;
        for (const std::string &f : files)
            if (!transcode_one(opt, f, !opt.quiet && stderr_is_terminal())) status = 1;
        return status;
    }
    // Each plug-in holds one stream per process: every file gets a child process of its own.
    int status = 0;
    size_t next = 0;
    int running = 0;
    while (next < files.size() || running > 0) {
        while (running < jobs && next < files.size()) {
            std::fflush(nullptr);
            const pid_t pid = ::fork();
            if (pid == 0) _exit(transcode_one(opt, files[next], false) ? 0 : 1);
            if (pid < 0) {
                report_error(files[next], "cannot start a process for it");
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
