// `plughost decode`: each AAC file to a 16-bit WAV at the stream's rate, two channels.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <unistd.h>
#include <vector>

#include "commands.h"
#include "paths.h"
#include "plugins.h"
#include "progress.h"
#include "quiet_stdout.h"
#include "stream_outcome.h"
#include "wav_writer.h"

namespace {

// Picks the WAV's name: beside the source when no output is given, inside the output when that is
// a folder, otherwise the output as it stands. With an existing folder "out", a/x.aac becomes
// out/x.wav.
std::string output_for(const std::string &input, const std::string &output) {
    if (output.empty()) return replace_extension(input, ".wav");
    const bool folder = output.back() == '/' || is_directory(output);
    if (!folder) return output;
    std::string dir = output.back() == '/' ? output : output + "/";
    return dir + replace_extension(file_name_part(input), ".wav");
}

// Decodes `input` into `out_path`, or into the descriptor `stream_fd` when it is not negative.
bool decode_one(input_plugin &in, const host_options &opt, const std::string &input,
                const std::string &out_path, int stream_fd) {
    const bool to_stream = stream_fd >= 0;
    const std::string shown = to_stream ? std::string("standard output") : out_path;
    if (!to_stream) {
        // Tested before the plug-in opens anything, and not lifted by --force, since creating the
        // WAV would destroy the source being read.
        if (same_file(input, out_path)) {
            report_error(input, "the output " + out_path + " is the input itself");
            return false;
        }
        if (!written_in_place(out_path) && path_exists(out_path) && !opt.force) {
            report_error(input, out_path + " exists (use --force to replace it)");
            return false;
        }
    }
    uint8_t wave[64] = {};
    int32_t opened;
    in_stream_report report;
    bool have_report = false;
    {
        quiet_stdout q(opt.verbose);
        opened = in.open(input.c_str());
        // The format is asked for only on success; after a refusal the report is fetched instead,
        // to explain the reason.
        if (opened)
            in.message(wave, nullptr, HT_MSG_WAVE_FORMAT);
        else
            have_report = input_report(in, report);
    }
    if (!opened) {
        report_error(input, refusal_reason(input, report, have_report));
        return false;
    }
    uint16_t channels;
    uint32_t rate, seconds;
    // The fields are picked out by byte offset: 16-bit channels at 0, 32-bit rate at 4 and 32-bit
    // length in seconds at 16.
    std::memcpy(&channels, wave + 0, 2);
    std::memcpy(&rate, wave + 4, 4);
    std::memcpy(&seconds, wave + 16, 4);

    wav_writer wav;
    // The last argument is the expected PCM size in bytes: 180 s of 44100 Hz stereo give 180 *
    // 44100 * 2 * 2 = 31752000. Widening seconds first keeps the product from wrapping at 32 bits,
    // which such a stream would reach after less than seven hours.
    const bool started =
        to_stream ? wav.open_stream(stream_fd, channels, rate)
                  : wav.open(out_path, channels, rate, uint64_t(seconds) * rate * channels * 2);
    if (!started) {
        // The message is built before the plug-in is closed, because closing could change errno.
        report_error(input, "cannot write " + shown + ": " + std::strerror(errno));
        quiet_stdout q(opt.verbose);
        in.close();
        return false;
    }
    // Room for one get_wave_image call; the constant counts bytes, hence the halving for 16-bit
    // samples.
    std::vector<int16_t> pcm(HT_IN_MAX_CALL_BYTES / 2);
    progress_bar bar(file_name_part(input), double(seconds), !opt.quiet && stderr_is_terminal());
    uint64_t frames_total = 0;
    int write_error = 0;
    {
        // The plug-in's own lines stay out of standard output while the stream is decoded; the
        // host writes only to standard error meanwhile.
        quiet_stdout q(opt.verbose);
        for (;;) {
            uint32_t bytes = 0;
            const int32_t last = in.get_wave_image(pcm.data(), &bytes);
            // One frame is a sample for each channel, so 4096 bytes of stereo are 1024 frames. A
            // call that yields none writes nothing but does not end the loop.
            const size_t frames = bytes / (2u * channels);
            if (frames > 0 && !wav.write(pcm.data(), frames * channels)) {
                // Saved at once, since finishing the bar and closing the plug-in come before the
                // message and may overwrite errno.
                write_error = errno;
                break;
            }
            frames_total += uint64_t(frames);
            bar.update(double(frames_total) / double(rate ? rate : 1));
            // Tested after the write, so PCM delivered together with the end signal is kept.
            if (last != 0) break;
        }
        bar.finish();
        // Taken while the stream is still open, for judge_stream to use after the close.
        have_report = input_report(in, report);
        in.close();
    }
    // Comes before the judgement of the stream: a failed write also cuts the frame count short,
    // and the write is the cause to report.
    if (write_error != 0) {
        wav.discard();
        report_error(input, "cannot write " + shown + ": " + std::strerror(write_error));
        return false;
    }
    // A stream judged as failed loses its WAV even though every write succeeded.
    if (!judge_stream(input, report, have_report, frames_total, rate, opt.strict)) {
        wav.discard();
        return false;
    }
    if (!wav.finish()) {
        report_error(input, "cannot write " + shown + ": " + std::strerror(errno));
        return false;
    }
    return true;
}

} // namespace

int run_decode(const host_options &opt, const std::vector<std::string> &files,
               const std::string &output) {
    // Exit status 2 means arguments that cannot be used together; 1 means that the setup or at
    // least one file failed. A failed file does not stop those after it.
    const bool to_stdout = output == "-";
    if (files.size() > 1 && !output.empty() && output.back() != '/' && !is_directory(output) &&
        !written_in_place(output)) {
        report_error("", to_stdout ? "-o - takes one input"
                                   : "-o names one file; for several inputs give a folder ending "
                                     "in '/'");
        return 2;
    }
    // Only a trailing '/' shows that a folder was meant; without it, a missing name is taken as
    // the file to create.
    if (!to_stdout && !output.empty() && output.back() == '/' && !is_directory(output)) {
        report_error("", "the output folder " + output + " does not exist");
        return 1;
    }
    // With -o -, the WAV has standard output to itself: everything else that would go there
    // goes to standard error (or nowhere) for the whole run.
    int stream_fd = -1;
    // Has to be asked before descriptor 1 is redirected below, which would hide the terminal.
    if (to_stdout && ::isatty(STDOUT_FILENO)) {
        report_error("", "-o - writes a WAV to standard output, which is a terminal here");
        return 2;
    }
    if (to_stdout) {
        // Text still buffered leaves now, or it would follow the redirection to the new target.
        std::fflush(stdout);
        // The copy gets a number of 3 or more, clear of the standard descriptors, and becomes the
        // only route to the real output once descriptor 1 is replaced.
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
    input_plugin in;
    std::string error;
    if (!load_input_plugin(in, opt.plugin_folder, error)) {
        report_error("", error);
        return 1;
    }
    {
        quiet_stdout q(opt.verbose);
        // Sent once for the whole run, before the first file is opened; its counterpart follows
        // the last file and precedes the unload.
        in.message(nullptr, nullptr, HT_MSG_INITIALISE);
    }
    int status = 0;
    // Two sources whose WAVs would have one name (a/x.aac and b/x.aac into one folder): the
    // first is decoded, the others reported.
    std::map<std::string, std::string> taken;
    for (const std::string &file : files) {
        const std::string out_path = to_stdout ? std::string() : output_for(file, output);
        if (!out_path.empty() && !written_in_place(out_path)) {
            // The name is claimed before decoding, so a later source is refused even if the first
            // one fails. emplace leaves an existing entry alone, so it->second names that first
            // source.
            const auto [it, fresh] = taken.emplace(out_path, file);
            if (!fresh) {
                report_error(file,
                             "not decoded: its WAV " + out_path + " is that of " + it->second);
                status = 1;
                continue;
            }
        }
        if (!decode_one(in, opt, file, out_path, stream_fd)) status = 1;
    }
    {
        quiet_stdout q(opt.verbose);
        in.message(nullptr, nullptr, HT_MSG_FINALISE);
    }
    unload_input_plugin(in);
    // Closing can reveal a write error that was delayed until then, so it counts as a failure too.
    if (stream_fd >= 0 && ::close(stream_fd) != 0) status = 1;
    return status;
}
