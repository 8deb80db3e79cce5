// plughost: loads the input and output plug-ins and drives them as the host application does.
#include <CLI/CLI.hpp>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "commands.h"
#include "paths.h"
#include "plugins.h"
#include "unfinished_file.h"

namespace {

// named_command()'s word is checked against this list before CLI11 parses, so a new subcommand
// must be added here too or it is refused as unknown. The two message texts that spell out the
// commands are separate strings.
const char *const command_names[] = {"info", "decode", "mp3", "formats"};
const char *const command_list = "info, decode, mp3 and formats"; // as the messages name them

// The first word that is not an option (or an option's value): the command the user named.
const char *named_command(int argc, char **argv) {
    for (int i = 1; i < argc; ++i) {
        const char *a = argv[i];
        // The value is a word of its own here and must not pass for the command: "--plugins dir
        // info a.aac" names "info". The form "--plugins=dir" is one word and is skipped by the
        // dash test below.
        if (std::strcmp(a, "--plugins") == 0) {
            ++i;
            continue;
        }
        if (a[0] == '-') continue;
        return a;
    }
    return nullptr;
}

} // namespace

int main(int argc, char **argv) {
    // The commands are listed by CLI11 under "Subcommands".
    CLI::App app{"plughost: drives the AAC input plug-in and the MP3 output plug-in.\n"
                 "A FILE of '-' is standard input."};
    app.set_version_flag("--version", std::string("plughost ") + PLUGHOST_VERSION);
    // Exactly one command, which the final choice between the run functions relies on.
    app.require_subcommand(1);
    app.fallthrough(); // --plugins and --verbose also after the command

    // CLI11 keeps references to opt, plugins, files and output and fills them in during parse(),
    // so they have to outlive that call and hold their values only after it.
    host_options opt;
    std::string plugins;
    app.add_option("--plugins", plugins, "folder holding the plug-ins (default: beside plughost)");
    app.add_flag("-v,--verbose", opt.verbose, "show the plug-ins' own output on standard error");

    // Shared by info, decode and mp3, as are several fields of opt; that works because a single
    // command is parsed per run.
    std::vector<std::string> files;
    auto *info = app.add_subcommand("info", "describe each stream");
    info->add_option("files", files, "AAC files")->required();
    info->add_flag("--json", opt.json, "one JSON object per file, one per line");

    std::string output;
    auto *decode = app.add_subcommand("decode", "decode each stream to a 16-bit WAV");
    decode->add_option("files", files, "AAC files")->required();
    decode->add_option("-o,--output", output,
                       "output file (one input), '-' for standard output, or folder ending in "
                       "'/' (created when missing; default: NAME.wav)");
    decode
        ->add_option("-j,--jobs", opt.jobs, "files decoded at a time (default: one per processor)")
        ->check(CLI::Range(1, 64));
    decode->add_flag("-f,--force", opt.force, "replace existing outputs");
    decode->add_flag("--skip-existing", opt.skip_existing,
                     "leave a file whose WAV exists, counting it as done");
    decode->add_flag("-q,--quiet", opt.quiet, "no progress line and no summary");
    decode->add_flag("--strict", opt.strict,
                     "fail a stream with concealed blocks or not decoded to its end");

    auto *mp3 = app.add_subcommand("mp3", "transcode each stream to NAME.mp3 beside it");
    mp3->add_option("files", files, "AAC files")->required();
    mp3->add_option("-j,--jobs", opt.jobs, "files converted at a time (default: one per processor)")
        ->check(CLI::Range(1, 64));
    mp3->add_flag("-f,--force", opt.force, "replace existing MP3 files");
    mp3->add_flag("--skip-existing", opt.skip_existing,
                  "leave a file whose MP3 exists, counting it as done");
    mp3->add_flag("-q,--quiet", opt.quiet, "no progress line and no summary");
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
    // These two statements cover the three pairs, so at most one of --vbr, --bitrate and --abr can
    // be given.
    vbr->excludes(cbr)->excludes(abr);
    cbr->excludes(abr);
    mp3->add_flag("--split-chapters", opt.split_chapters,
                  "one MP3 per chapter, into a folder named after the book");
    mp3->add_option("--channels", opt.mp3.channels,
                    "1 or 2 (default: mono for a mono source, else joint stereo)")
        ->check(CLI::Range(1, 2));

    auto *formats = app.add_subcommand("formats", "list what is read and written");

    // A word that names no command gets a plain answer rather than CLI11's.
    if (const char *word = named_command(argc, argv)) {
        bool known = false;
        for (const char *name : command_names) known = known || std::strcmp(word, name) == 0;
        // Reached with a word that is no command: "plughost song.aac" gets the hint about files
        // when song.aac exists, and the "unknown command" answer otherwise. A command's name wins
        // over a file of the same name, since known is tested first.
        if (!known && path_exists(word)) {
            std::fprintf(stderr,
                         "plughost: '%s' is a file, not a command: name the command first "
                         "(plughost info %s; the commands are %s)\n",
                         word, word, command_list);
            return 2;
        }
        if (!known) {
            std::fprintf(stderr,
                         "plughost: unknown command '%s' (the commands are %s; see plughost "
                         "--help)\n",
                         word, command_list);
            return 2;
        }
    }
    // CLI11 reports a bad command line by an exception: here it becomes exit status 2 (help
    // and --version answer 0).
    try {
        // The help and version exceptions derive from ParseError, so their handlers must stand
        // before the general one; otherwise a request for help would end as an error with status
        // 2.
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp &e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp &e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion &e) {
        return app.exit(e);
    } catch (const CLI::ParseError &e) {
        std::string what = e.what();
        // Null when parsing failed before a command was recognised, hence the test before its name
        // is used.
        const CLI::App *command =
            app.get_subcommands().empty() ? nullptr : app.get_subcommands()[0];
        // These tests depend on the wording of CLI11's messages. A message that matches neither is
        // passed on with its first letter in lower case, to read on after "plughost: ".
        if (what.find("subcommand is required") != std::string::npos)
            what = "give a command: info, decode, mp3 or formats";
        else if (command && what.find("files is required") != std::string::npos)
            what = command->get_name() + ": give one or more files ('-' for standard input)";
        else if (!what.empty() && what[0] >= 'A' && what[0] <= 'Z')
            what[0] = char(what[0] - 'A' + 'a');
        std::fprintf(stderr, "plughost: %s (see plughost --help)\n", what.c_str());
        return 2;
    }

    // A file-size limit makes writes fail (and the file be reported) instead of ending plughost.
    std::signal(SIGXFSZ, SIG_IGN);
    unfinished_file_guard();

    opt.plugin_folder = plugins.empty() ? default_plugin_folder() : plugins;
    // Callers can then append a file name directly: "/opt/p" becomes "/opt/p/". An empty folder is
    // left alone, since back() needs a character and a lone "/" would mean the root.
    if (!opt.plugin_folder.empty() && opt.plugin_folder.back() != '/') opt.plugin_folder += '/';
    // Returns before the standard input steps, as this command takes no files.
    if (*formats) return run_formats();
    // Standard input, read once, into a file the plug-ins can seek in.
    size_t from_stdin = 0;
    for (const std::string &f : files) from_stdin += is_standard_input(f) ? 1 : 0;
    // The stream is consumed by the first read, so a second '-' would find nothing. Like the
    // terminal case below, this is a usage error with status 2, whereas a failed copy gives 1.
    if (from_stdin > 1) {
        report_error("", "standard input ('-') can be read only once");
        return 2;
    }
    if (from_stdin == 1 && ::isatty(STDIN_FILENO)) {
        report_error("",
                     "standard input ('-') is a terminal here: pipe or redirect a file into it");
        return 2;
    }
    if (from_stdin == 1) {
        std::string error;
        // Has to finish before a command runs, because the run functions check and open their
        // inputs by path.
        if (!copy_standard_input(error)) {
            report_error("", error);
            return 1;
        }
    }
    // With require_subcommand(1) and formats already handled, the last branch can only be mp3. The
    // -o value goes to decode alone; mp3 takes its folder from opt.out_dir.
    int status;
    if (*info)
        status = run_info(opt, files);
    else if (*decode)
        status = run_decode(opt, files, output);
    else
        status = run_mp3(opt, files);
    // Runs after the command whatever its status, once nothing needs the copy any more.
    remove_standard_input_copy();
    return status;
}
