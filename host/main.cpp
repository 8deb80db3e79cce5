// plughost: loads the input and output plug-ins and drives them as the host application does.
#include <CLI/CLI.hpp>
#include <csignal>

#include "commands.h"
#include "plugins.h"
#include "unfinished_file.h"

int main(int argc, char **argv) {
    CLI::App app{"plughost: drives the AAC input plug-in and the MP3 output plug-in.\n"
                 "  info FILE...    describe each stream\n"
                 "  decode FILE...  decode each stream to a 16-bit WAV\n"
                 "  mp3 FILE...     transcode each stream to NAME.mp3 beside it"};
    app.set_version_flag("--version", std::string("plughost ") + PLUGHOST_VERSION);
    app.require_subcommand(1);
    app.fallthrough(); // --plugins and --verbose also after the command

    host_options opt;
    std::string plugins;
    app.add_option("--plugins", plugins, "folder holding the plug-ins (default: beside plughost)");
    app.add_flag("-v,--verbose", opt.verbose, "show the plug-ins' own output on standard error");

    std::vector<std::string> files;
    auto *info = app.add_subcommand("info", "describe each stream");
    info->add_option("files", files, "AAC files")->required();

    std::string output;
    auto *decode = app.add_subcommand("decode", "decode each stream to a 16-bit WAV");
    decode->add_option("files", files, "AAC files")->required();
    decode->add_option("-o,--output", output,
                       "output file (one input) or folder ending in '/' (default: NAME.wav)");
    decode->add_flag("-f,--force", opt.force, "replace existing outputs");
    decode->add_flag("-q,--quiet", opt.quiet, "no progress bar");
    decode->add_flag("--strict", opt.strict,
                     "fail a stream with concealed blocks or not decoded to its end");

    int jobs = 1;
    auto *mp3 = app.add_subcommand("mp3", "transcode each stream to NAME.mp3 beside it");
    mp3->add_option("files", files, "AAC files")->required();
    mp3->add_option("-j,--jobs", jobs, "files converted at a time")->check(CLI::Range(1, 64));
    mp3->add_flag("-f,--force", opt.force, "replace existing MP3 files");
    mp3->add_flag("-q,--quiet", opt.quiet, "no progress bar");
    mp3->add_option("--out-dir", opt.out_dir,
                    "write each NAME.mp3 into this folder (created when missing)");
    mp3->add_flag("--no-tags", opt.no_tags, "leave the source's tags out of the MP3");
    mp3->add_flag("--strict", opt.strict,
                  "fail a stream with concealed blocks or not decoded to its end");
    auto *vbr = mp3->add_option("--vbr", opt.mp3.vbr, "VBR quality, 0 (best) to 9 (default 2)")
                    ->check(CLI::Range(0, 9));
    auto *cbr = mp3->add_option("--bitrate", opt.mp3.bitrate, "constant bit rate in kbit/s")
                    ->check(CLI::Range(8, 320));
    auto *abr = mp3->add_option("--abr", opt.mp3.abr, "average bit rate in kbit/s")
                    ->check(CLI::Range(8, 320));
    vbr->excludes(cbr)->excludes(abr);
    cbr->excludes(abr);
    mp3->add_option("--channels", opt.mp3.channels,
                    "1 or 2 (default: mono for a mono source, else joint stereo)")
        ->check(CLI::Range(1, 2));

    // CLI11 reports a bad command line by an exception: here it becomes exit status 2 (help
    // and --version answer 0).
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError &e) {
        return app.exit(e) == 0 ? 0 : 2;
    }

    // A file-size limit makes writes fail (and the file be reported) instead of ending plughost.
    std::signal(SIGXFSZ, SIG_IGN);
    unfinished_file_guard();

    opt.plugin_folder = plugins.empty() ? default_plugin_folder() : plugins;
    if (!opt.plugin_folder.empty() && opt.plugin_folder.back() != '/') opt.plugin_folder += '/';
    if (*info) return run_info(opt, files);
    if (*decode) return run_decode(opt, files, output);
    return run_mp3(opt, files, jobs);
}
