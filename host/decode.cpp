// `plughost decode`: each AAC file to a 16-bit WAV at the stream's rate, two channels.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <unistd.h>
#include <vector>

#include "batch.h"
#include "commands.h"
#include "paths.h"
#include "plugins.h"
#include "quiet_stdout.h"
#include "stream_outcome.h"
#include "wav_writer.h"

namespace {

// A trailing slash names a folder even when it does not exist yet; run_decode then creates it
// before the jobs start.
bool names_folder(const std::string &output) {
    return !output.empty() && (output.back() == '/' || is_directory(output));
}

// An output that names a file is used as it stands. A folder or an empty output leaves the name to
// output_path, which is given the input and the extension.
std::string output_for(const std::string &input, const std::string &output) {
    if (!output.empty() && !names_folder(output)) return output;
    return output_path(output, input, ".wav");
}

bool ends_with_mp3(const std::string &path) {
    if (path.size() < 4) return false;
    std::string tail = path.substr(path.size() - 4);
    for (char &c : tail) c = char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return tail == ".mp3";
}

// Decodes `input` into `out_path`, or into the descriptor `stream_fd` when it is not negative.
bool decode_one(input_plugin &in, const host_options &opt, const std::string &input,
                const std::string &out_path, int stream_fd) {
    const bool to_stream = stream_fd >= 0;
    const std::string shown = to_stream ? std::string("standard output") : out_path;
    const std::string name = shown_name(input);
    wave_info wi{};
    double length = 0;
    in_stream_report report;
    bool have_report = false;
    {
        quiet_stdout q(opt.verbose);
        if (!in.open(readable_path(input).c_str())) {
            // The report is asked for even though the open failed, because refusal_reason builds
            // its message from it.
            have_report = input_report(in, report);
            report_error(name, refusal_reason(readable_path(input), report, have_report));
            return false;
        }
        wi = input_wave_format(in);
        length = input_length_seconds(in, wi);
    }
    const uint16_t channels = wi.channels;
    const uint32_t rate = wi.sample_rate;
    job_length(length);

    wav_writer wav;
    // The last argument is the expected size of the samples in bytes, from the length the plug-in
    // gives: 10 s at 44100 Hz in stereo make 441000 * 2 * 2 = 1764000.
    const bool started =
        to_stream ? wav.open_stream(stream_fd, channels, rate)
                  : wav.open(out_path, channels, rate, uint64_t(length * rate) * channels * 2);
    // The message comes first because it reads errno, which closing the plug-in could change.
    if (!started) {
        report_error(name, "cannot write " + shown + ": " + std::strerror(errno));
        quiet_stdout q(opt.verbose);
        in.close();
        return false;
    }
    // One call delivers at most HT_IN_MAX_CALL_BYTES, and a sample takes two bytes.
    std::vector<int16_t> pcm(HT_IN_MAX_CALL_BYTES / 2);
    uint64_t frames_total = 0;
    int write_error = 0;
    {
        // The plug-in's own lines stay out of standard output while the stream is decoded; the
        // host writes only to standard error meanwhile.
        quiet_stdout q(opt.verbose);
        for (;;) {
            uint32_t bytes = 0;
            // A nonzero answer marks the last call, yet that call may still deliver samples, so
            // they are written and counted before the loop ends.
            const int32_t last = in.get_wave_image(pcm.data(), &bytes);
            // A frame is one 16-bit sample for each channel: 4096 bytes in stereo are 1024 frames.
            const size_t frames = bytes / (2u * channels);
            if (frames > 0 && !wav.write(pcm.data(), frames * channels)) {
                // Kept at once, since the report, the close and the progress line sent before the
                // message may all overwrite errno.
                write_error = errno;
                break;
            }
            frames_total += uint64_t(frames);
            job_progress(double(frames_total) / double(rate ? rate : 1));
            if (last != 0) break;
        }
        job_progress(double(frames_total) / double(rate ? rate : 1), true);
        // The report is taken after the last call, so that it covers the whole decode, and before
        // the stream is closed.
        have_report = input_report(in, report);
        in.close();
    }
    // A write error is handled before the stream is judged: the loop stopped early, so the frame
    // count would say nothing about the stream itself.
    if (write_error != 0) {
        wav.discard();
        report_error(name, "cannot write " + shown + ": " + std::strerror(write_error));
        return false;
    }
    if (!judge_stream(name, report, have_report, frames_total, rate, opt.strict)) {
        wav.discard();
        return false;
    }
    if (!wav.finish()) {
        report_error(name, "cannot write " + shown + ": " + std::strerror(errno));
        return false;
    }
    return true;
}

// One job of the batch: the plug-in loaded in the job's own process.
bool decode_file(const host_options &opt, const batch_item &item, int stream_fd) {
    const std::string name = shown_name(item.input);
    if (stream_fd < 0) {
        // Checked before --force is considered, as replacing the output would destroy the source
        // while it is being read.
        if (same_file(readable_path(item.input), item.output)) {
            report_error(name, "the output " + item.output + " is the input itself");
            return false;
        }
        if (!written_in_place(item.output) && path_exists(item.output) && !opt.force) {
            report_error(name,
                         item.output + " exists (use --force to replace it, or --skip-existing)");
            return false;
        }
    }
    input_plugin in;
    std::string error;
    if (!load_input_plugin(in, opt.plugin_folder, error)) {
        report_error("", error);
        return false;
    }
    {
        quiet_stdout q(opt.verbose);
        // The plug-in is initialised once before the stream is opened and finalised before it is
        // unloaded, also when the decode failed.
        in.message(nullptr, nullptr, HT_MSG_INITIALISE);
    }
    const bool ok = decode_one(in, opt, item.input, item.output, stream_fd);
    {
        quiet_stdout q(opt.verbose);
        in.message(nullptr, nullptr, HT_MSG_FINALISE);
    }
    unload_input_plugin(in);
    return ok;
}

} // namespace

// Answers 2 for a request that cannot be carried out as given, 1 when an output cannot be set up
// or a file failed, else 0. The arguments are checked before standard output is redirected and
// before a job starts.
int run_decode(const host_options &opt, const std::vector<std::string> &files,
               const std::string &output) {
    const bool to_stdout = output == "-";
    if (!to_stdout && !names_folder(output) && ends_with_mp3(output)) {
        report_error("", "-o " + output +
                             ": decode writes WAV files; for an MP3 use 'plughost mp3' "
                             "(with --out-dir for its folder)");
        return 2;
    }
    if (files.size() > 1 && !output.empty() && !names_folder(output) && !written_in_place(output)) {
        report_error("", to_stdout ? "-o - takes one input"
                                   : "-o names one file; for several inputs give a folder ending "
                                     "in '/'");
        return 2;
    }
    if (!to_stdout && !output.empty() && output.back() == '/' && !is_directory(output) &&
        !make_folders(output)) {
        report_error("", "cannot create the folder " + output + ": " + std::strerror(errno));
        return 1;
    }
    // With -o -, the WAV has standard output to itself: everything else that would go there
    // goes to standard error (or nowhere) for the whole run.
    int stream_fd = -1;
    if (to_stdout && ::isatty(STDOUT_FILENO)) {
        report_error("", "-o - writes a WAV to standard output, which is a terminal here");
        return 2;
    }
    if (to_stdout) {
        // Text already buffered must leave through the old descriptor; after the dup2 below it
        // would go elsewhere.
        std::fflush(stdout);
        // The duplicate is numbered 3 or higher, clear of the three standard descriptors. Closing
        // on exec does not affect the jobs, which are forked without one and so inherit it.
        stream_fd = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
        const int elsewhere =
            opt.verbose ? ::dup(STDERR_FILENO) : ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (stream_fd < 0 || elsewhere < 0) {
            report_error("", "cannot use standard output");
            return 1;
        }
        ::dup2(elsewhere, STDOUT_FILENO);
        ::close(elsewhere);
    }
    // Files that cannot be read, and two sources whose WAVs would have one name (a/x.aac and
    // b/x.aac into one folder: the first is decoded, the others reported).
    std::vector<batch_item> items;
    // Maps each output path to the first source that claimed it, for the message about a later
    // one.
    std::map<std::string, std::string> taken;
    size_t failed = 0;
    for (const std::string &file : files) {
        const std::string problem = input_problem(readable_path(file));
        if (!problem.empty()) {
            report_error(shown_name(file), problem);
            ++failed;
            continue;
        }
        const std::string out_path = to_stdout ? std::string() : output_for(file, output);
        if (!out_path.empty() && !written_in_place(out_path)) {
            // emplace leaves an existing entry alone, so on a clash it->second still names the
            // first source. Outputs written in place are exempt and may be shared.
            const auto [it, fresh] = taken.emplace(out_path, shown_name(file));
            if (!fresh) {
                report_error(shown_name(file),
                             "not decoded: its WAV " + out_path + " is that of " + it->second);
                ++failed;
                continue;
            }
        }
        items.push_back(batch_item{file, out_path});
    }
    // The files refused above are passed on as failed, so the exit status is 1 even when every
    // remaining job succeeds.
    const batch_options b = batch_for(opt, items.size(), files.size(), failed, "decoded");
    const int status = run_batch(
        items, b, [&](const batch_item &item) { return decode_file(opt, item, stream_fd); });
    // A delayed write error can surface only at close, so its result is checked and overrides a
    // successful batch.
    if (stream_fd >= 0 && ::close(stream_fd) != 0) {
        report_error("", std::string("cannot write standard output: ") + std::strerror(errno));
        return 1;
    }
    return status;
}
