// `plughost decode`: each AAC file to a 16-bit WAV at the stream's rate, two channels.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <vector>

#include "commands.h"
#include "paths.h"
#include "plugins.h"
#include "progress.h"
#include "quiet_stdout.h"
#include "wav_writer.h"

namespace {

std::string output_for(const std::string &input, const std::string &output, bool several) {
    if (output.empty()) return replace_extension(input, ".wav");
    const bool folder = output.back() == '/' || is_directory(output);
    if (!folder) return output;
    std::string dir = output.back() == '/' ? output : output + "/";
    return dir + replace_extension(file_name_part(input), ".wav");
    (void)several;
}

bool decode_one(input_plugin &in, const host_options &opt, const std::string &input,
                const std::string &out_path) {
    if (same_file(input, out_path)) {
        report_error(input, "the output " + out_path + " is the input itself");
        return false;
    }
    const bool special = out_path.rfind("/dev/", 0) == 0;
    if (!special && path_exists(out_path) && !opt.force) {
        report_error(input, out_path + " exists (use --force to replace it)");
        return false;
    }
    uint8_t wave[64] = {};
    int32_t opened;
    {
        quiet_stdout q(opt.verbose);
        opened = in.open(input.c_str());
        if (opened) in.message(wave, nullptr, HT_MSG_WAVE_FORMAT);
    }
    if (!opened) {
        report_error(input, "cannot open the file");
        return false;
    }
    uint16_t channels;
    uint32_t rate, seconds;
    std::memcpy(&channels, wave + 0, 2);
    std::memcpy(&rate, wave + 4, 4);
    std::memcpy(&seconds, wave + 16, 4);

    wav_writer wav;
    if (!wav.open(out_path, channels, rate)) {
        report_error(input, "cannot write " + out_path + ": " + std::strerror(errno));
        quiet_stdout q(opt.verbose);
        in.close();
        return false;
    }
    std::vector<int16_t> pcm(HT_IN_MAX_CALL_BYTES / 2);
    progress_bar bar(file_name_part(input), double(seconds), !opt.quiet && stderr_is_terminal());
    uint64_t frames_total = 0;
    bool write_ok = true;
    {
        // The plug-in's own lines stay out of standard output while the stream is decoded; the
        // host writes only to standard error meanwhile.
        quiet_stdout q(opt.verbose);
        for (;;) {
            uint32_t bytes = 0;
            const int32_t last = in.get_wave_image(pcm.data(), &bytes);
            const size_t frames = bytes / (2u * channels);
            if (frames > 0 && !wav.write(pcm.data(), frames * channels)) {
                write_ok = false;
                break;
            }
            frames_total += uint64_t(frames);
            bar.update(double(frames_total) / double(rate ? rate : 1));
            if (last != 0) break;
        }
        bar.finish();
        in.close();
    }
    if (!wav.close()) write_ok = false;
    if (!write_ok) {
        report_error(input, "cannot write " + out_path);
        return false;
    }
    if (frames_total == 0) {
        report_error(input, "no AAC audio could be decoded");
        if (!special) ::unlink(out_path.c_str());
        return false;
    }
    return true;
}

} // namespace

int run_decode(const host_options &opt, const std::vector<std::string> &files,
               const std::string &output) {
    if (files.size() > 1 && !output.empty() && output.back() != '/' && !is_directory(output) &&
        output.rfind("/dev/", 0) != 0) {
        report_error("", "-o names one file; for several inputs give a folder ending in '/'");
        return 2;
    }
    if (!output.empty() && output.back() == '/' && !is_directory(output)) {
        report_error("", "the output folder " + output + " does not exist");
        return 1;
    }
    input_plugin in;
    std::string error;
    if (!load_input_plugin(in, opt.plugin_folder, error)) {
        report_error("", error);
        return 1;
    }
    {
        quiet_stdout q(opt.verbose);
        in.message(nullptr, nullptr, HT_MSG_INITIALISE);
    }
    int status = 0;
    for (const std::string &file : files)
        if (!decode_one(in, opt, file, output_for(file, output, files.size() > 1))) status = 1;
    {
        quiet_stdout q(opt.verbose);
        in.message(nullptr, nullptr, HT_MSG_FINALISE);
    }
    unload_input_plugin(in);
    return status;
}
