// `plughost info`: the stream description the input plug-in gives for each file.
#include <cstdio>
#include <cstring>
#include <vector>

#include "commands.h"
#include "plugins.h"
#include "quiet_stdout.h"
#include "stream_outcome.h"
#include "tags.h"

void report_error(const std::string &file, const std::string &what) {
    if (file.empty())
        std::fprintf(stderr, "plughost: %s\n", what.c_str());
    else
        std::fprintf(stderr, "plughost: %s: %s\n", file.c_str(), what.c_str());
}

namespace {

// The stream's own channel layout as the plug-in names it: from the stream's headers, or, when
// they say nothing (a layout named only by the elements of its frames), from its first frames.
std::string source_layout_of(const input_plugin &in) {
    in_stream_report report;
    if (!input_report(in, report)) return "";
    if (report.source_layout[0] == '\0') {
        std::vector<int16_t> pcm(HT_IN_MAX_CALL_BYTES / 2);
        uint32_t bytes = 0;
        in.get_wave_image(pcm.data(), &bytes);
        if (!input_report(in, report)) return "";
    }
    return report.source_layout;
}

} // namespace

int run_info(const host_options &opt, const std::vector<std::string> &files) {
    input_plugin in;
    std::string error;
    if (!load_input_plugin(in, opt.plugin_folder, error)) {
        report_error("", error);
        return 1;
    }
    int status = 0;
    {
        quiet_stdout q(opt.verbose);
        in.message(nullptr, nullptr, HT_MSG_INITIALISE);
    }
    for (const std::string &file : files) {
        char name[256] = {}, ext[256] = {}, desc[256] = {};
        std::string layout;
        uint8_t wave[64] = {};
        int32_t opened;
        in_stream_report report;
        bool have_report = false;
        {
            quiet_stdout q(opt.verbose);
            opened = in.open(file.c_str());
            if (!opened) have_report = input_report(in, report);
            if (opened) {
                in.message(name, nullptr, HT_MSG_NAME);
                in.message(ext, nullptr, HT_MSG_EXTENSION);
                in.message(desc, nullptr, HT_MSG_DESCRIPTION);
                in.message(wave, nullptr, HT_MSG_WAVE_FORMAT);
                have_report = input_report(in, report);
                layout = source_layout_of(in);
                in.close();
            }
        }
        if (!opened) {
            report_error(file, refusal_reason(file, report, have_report));
            status = 1;
            continue;
        }
        uint16_t channels, bits;
        uint32_t rate, seconds;
        std::memcpy(&channels, wave + 0, 2);
        std::memcpy(&bits, wave + 2, 2);
        std::memcpy(&rate, wave + 4, 4);
        std::memcpy(&seconds, wave + 16, 4);
        // The description's lines on one line.
        std::string description;
        for (const char *c = desc; *c; ++c)
            description += *c == '\n' ? std::string(", ") : std::string(1, *c);
        std::printf("%s\n  format       %s (.%s)\n  description  %s\n  sample rate  %u Hz\n"
                    "  channels     %u\n  bits         %u\n  length       %u s (estimate)\n",
                    file.c_str(), name, ext, description.c_str(), unsigned(rate),
                    unsigned(channels), unsigned(bits), unsigned(seconds));
        if (!layout.empty()) std::printf("  source       %s\n", layout.c_str());
        // A container's line: its form, the object type and the exact length in samples.
        if (have_report && report.container[0])
            std::printf("  container    %.*s\n", int(sizeof report.container), report.container);
        if (have_report && report.streams[0])
            std::printf("  streams      %.*s: %.*s\n", int(sizeof report.form), report.form,
                        int(sizeof report.streams), report.streams);
        source_tags tags;
        std::string problem;
        if (!read_tags(file, tags, problem)) report_error(file, problem);
        const auto lines = tag_lines(tags);
        if (!lines.empty()) std::printf("  tags\n");
        for (const auto &[name, value] : lines)
            std::printf("    %-12s %s\n", name.c_str(), value.c_str());
    }
    {
        quiet_stdout q(opt.verbose);
        in.message(nullptr, nullptr, HT_MSG_FINALISE);
    }
    unload_input_plugin(in);
    return status;
}
