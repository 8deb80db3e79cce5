// Batches and the messages users look for: -j, one progress line fitted to the terminal (under
// tmux, in 80 columns), the summary, --skip-existing, standard input, and plughost's own lines.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "plughost_run.h"

namespace {

// A batch of `count` copies of a fixture, repeated `times` over each, in `dir`; every third has
// a name far wider than a terminal.
std::vector<std::string> make_batch(const std::string &dir, int count, int times) {
    // The folder is emptied first, so outputs of an earlier run can't be met as existing files.
    // The path goes to the shell unquoted and must hold no blanks.
    std::system(("rm -rf " + dir + " && mkdir -p " + dir).c_str());
    const std::string one = slurp(fixtures + "/none_s44_128.aac");
    std::string body;
    // ADTS frames each carry their own header, so copies laid end to end are one longer stream: 88
    // frames become 528 when `times` is 6.
    for (int i = 0; i < times; ++i) body += one;
    std::vector<std::string> files;
    for (int i = 0; i < count; ++i) {
        // Two digits with a leading zero: 100 + 7 gives "107", cut to "07". Past 100 files the
        // numbers start again, and file 101 would overwrite track01.aac.
        const std::string n = std::to_string(100 + i).substr(1);
        const std::string name = i % 3 ? "track" + n + ".aac"
                                       : "a long name of a live recording, with many words in it, "
                                         "and more of them, part " +
                                             n + " - final mix.aac";
        files.push_back(dir + "/" + name);
        std::ofstream(files.back(), std::ios::binary) << body;
    }
    return files;
}

// Each path in single quotes with a blank before it, ready to append to a command. The long names
// hold blanks and a comma; a name with a single quote in it would break the quoting.
std::string quoted(const std::vector<std::string> &files) {
    std::string s;
    for (const std::string &f : files) s += " '" + f + "'";
    return s;
}

// Lines of `text`, with trailing blanks dropped and blank lines left out.
std::vector<std::string> lines_of(const std::string &text) {
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        // Text without a final newline still gives its last line; `at` then lands past the end and
        // the loop stops.
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        while (!line.empty() && line.back() == ' ') line.pop_back();
        if (!line.empty()) lines.push_back(line);
        at = end + 1;
    }
    return lines;
}

// Counts characters rather than bytes by leaving out UTF-8 continuation bytes (10xxxxxx): "é" is
// C3 A9 and counts once. A double-width character counts as one too.
size_t columns(const std::string &s) {
    size_t n = 0;
    for (char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

} // namespace

TEST(PlughostBatch, OneFittedProgressLineUnderTmuxAndASummary) {
    if (std::system("command -v tmux >/dev/null") != 0) GTEST_SKIP() << "no tmux";
    const std::string dir = scratch("batch30");
    // 30 files of 6 x 90112 samples at 44100 Hz make 367.8 s, the 6 min 8 s expected in the
    // summary.
    const std::vector<std::string> files = make_batch(dir, 30, 6);
    const std::string session = "plughost_test_" + std::to_string(getpid());
    const std::string done = scratch("batch30.done");
    // The wait below ends once this file has content, so one left by an earlier run would end it
    // before the batch had started.
    std::remove(done.c_str());
    // The backslash keeps $? from the outer shell, so the shell inside tmux expands it to
    // plughost's own status. The sleep keeps the pane open after the batch, as its history is read
    // only then.
    std::system(("tmux new-session -d -s " + session + " -x 80 -y 24 \"" + host +
                 " mp3 -j 2 --out-dir " + dir + "/out" + quoted(files) + "; echo status=\\$? >" +
                 done + "; sleep 60\"")
                    .c_str());
    // The pane while the batch runs: its lines as they are redrawn.
    std::set<std::string> seen;
    // Polls every 20 ms, for at least 24 s in all, and gives up after that; the assertion on
    // `done` then fails, but only after the session has been killed.
    for (int i = 0; i < 1200 && file_size(done) <= 0; ++i) {
        for (const std::string &line : lines_of(capture("tmux capture-pane -p -t " + session)))
            seen.insert(line);
        ::usleep(20000);
    }
    // "-S -" starts at the oldest line of the scrollback, so a progress line that had wrapped or
    // scrolled away would turn up here as an extra line.
    const std::string history = capture("tmux capture-pane -p -S - -t " + session);
    std::system(("tmux kill-session -t " + session).c_str());
    ASSERT_GT(file_size(done), 0) << "the batch ended";
    EXPECT_EQ(slurp(done), "status=0\n");
    // Nothing scrolled: the pane's whole history is the choice line and the summary.
    const std::vector<std::string> final_lines = lines_of(history);
    ASSERT_EQ(final_lines.size(), 2u) << history;
    EXPECT_EQ(final_lines[0].rfind("plughost: MP3: ", 0), 0u) << final_lines[0];
    EXPECT_EQ(final_lines[1].rfind("plughost: 30 files: 30 converted, 6 min 8 s of audio in ", 0),
              0u)
        << final_lines[1];
    size_t progress = 0;
    for (const std::string &line : seen) {
        // A line too long for the pane wraps and leaves a full row of 80 columns, so staying below
        // 80 shows that it fitted.
        EXPECT_LT(columns(line), 80u) << line;
        if (line.rfind("[", 0) != 0) continue;
        ++progress;
        EXPECT_TRUE(line.find("/30] ") != std::string::npos &&
                    line.find(" of audio") != std::string::npos)
            << line;
    }
    EXPECT_GT(progress, 0u) << "a progress line was shown";
    EXPECT_EQ(capture("ls " + dir + "/out | wc -l"), "30\n");
}

TEST(PlughostBatch, JobsSkipExistingAndTheSummary) {
    const std::string dir = scratch("batch4");
    // Files 1 and 2 get the short names, so track01 is there to be removed below.
    std::vector<std::string> files = make_batch(dir, 4, 1);
    // Not a terminal: no progress line, only the summary.
    run_result r = run("decode -o " + dir + "/wav/" + quoted(files));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has(r.err, "plughost: 4 files: 4 decoded, 8.2 s of audio in ")) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(capture("ls " + dir + "/wav | wc -l"), "4\n") << "the folder created";
    // Outputs that exist: reported and failed, or skipped and counted as done.
    std::remove((dir + "/wav/track01.wav").c_str());
    // With only track01.wav gone, one file decodes and three are refused: three messages and the
    // summary make the four lines.
    r = run("decode -j 3 -o " + dir + "/wav/" + quoted(files));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 4) << r.err;
    EXPECT_TRUE(has(r.err, "exists (use --force to replace it, or --skip-existing)")) << r.err;
    EXPECT_TRUE(has(r.err, "4 files: 1 decoded, 3 failed")) << r.err;
    // The run before wrote this output again, so it has to go once more for one file to be left to
    // decode.
    std::remove((dir + "/wav/track01.wav").c_str());
    r = run("decode --skip-existing -o " + dir + "/wav/" + quoted(files));
    EXPECT_EQ(r.status, 0) << r.err;
    // Skipped files add no audio: 90112 samples are 2.04 s, against 8.2 s for all four.
    EXPECT_TRUE(has(r.err, "4 files: 1 decoded, 3 skipped (output exists), 2.0 s of audio in "))
        << r.err;
    // A file that fails among others: the others are done, the status is 1.
    files.push_back(dir + "/missing.aac");
    r = run("mp3 -q -j 2 --skip-existing --out-dir " + dir + "/mp3" + quoted(files));
    EXPECT_EQ(r.status, 1);
    // The comparison is with the whole of standard error, so it also shows that -q drops the
    // summary but keeps the error.
    EXPECT_EQ(r.err, "plughost: " + dir + "/missing.aac: No such file or directory\n");
    EXPECT_EQ(capture("ls " + dir + "/mp3 | wc -l"), "4\n");
    // -j is checked.
    EXPECT_EQ(run("decode -j 0 " + files[0]).status, 2);
}

TEST(PlughostBatch, StandardInputAndTheMessagesUsersLookFor) {
    const std::string src = fixtures + "/none_s44_128.aac";
    const std::string m4a = fixtures + "/mp4/none_s44_128.m4a";
    // '-' reads standard input, through a copy for the forms that seek (MP4).
    run_result r = run("info - <" + m4a);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has(r.out, "standard input\n  form         MP4 (M4A)\n")) << r.out;
    const std::string piped = capture("cat " + m4a + " | " + host + " decode -q -o - -");
    // A 44-byte WAV header, then 88200 samples of 4 bytes (16-bit stereo). The input comes through
    // a pipe here, which can't seek, unlike the redirected file above.
    EXPECT_EQ(piped.size(), 44u + 88200 * 4);
    const std::string dir = scratch("stdin");
    std::system(("rm -rf " + dir + " && mkdir -p " + dir).c_str());
    // Without -o the output is named stdin.wav and lands in the current folder, hence the cd.
    // `host` and `src` are used after it, so they must be absolute paths.
    EXPECT_EQ(std::system(("cd " + dir + " && " + host + " decode -q - <" + src).c_str()), 0);
    // 88 frames of 1024 samples, 4 bytes each, after the header.
    EXPECT_EQ(file_size(dir + "/stdin.wav"), 44 + 88 * 4096);
    // This looks at all of /tmp, so a copy held by another plughost running at that moment fails
    // it too.
    EXPECT_EQ(capture("ls /tmp | grep -c plughost-stdin"), "0\n") << "the copy is removed";
    // The messages, each a line of plughost's own.
    struct expected {
        std::string args, err;
        int status;
    };
    // Status 2 stands for a command line that can't be carried out, 1 for a file that fails, as
    // the folder does.
    const expected cases[] = {
        {"frobnicate " + src,
         "plughost: unknown command 'frobnicate' (the commands are info, decode, mp3 and formats; "
         "see plughost --help)\n",
         2},
        {"info",
         "plughost: info: give one or more files ('-' for standard input) (see plughost "
         "--help)\n",
         2},
        {"decode -o " + dir + "/x.mp3 " + src,
         "plughost: -o " + dir +
             "/x.mp3: decode writes WAV files; for an MP3 use 'plughost mp3' (with --out-dir for "
             "its folder)\n",
         2},
        {"decode -q " + dir, "plughost: " + dir + ": is a directory\n", 1},
        {"mp3 -q - - <" + src, "plughost: standard input ('-') can be read only once\n", 2},
    };
    for (const expected &e : cases) {
        SCOPED_TRACE(e.args);
        r = run(e.args);
        EXPECT_EQ(r.status, e.status);
        EXPECT_EQ(r.err, e.err);
    }
    r = run("formats");
    EXPECT_EQ(r.status, 0);
    for (const char *form : {"ADTS", "ADIF", "raw", "LOAS", "LATM", "MP4", "MPEG-TS", ".m2ts",
                             "192-byte", "HE-AAC (SBR)", "HE-AAC v2 (SBR + PS)", "WAV", "MP3"})
        EXPECT_TRUE(has(r.out, form)) << form << "\n" << r.out;
    // The system's reason where a file cannot be written (as a user without the rights).
    if (::geteuid() == 0 && std::system("command -v setpriv >/dev/null") == 0) {
        const std::string locked = scratch("locked");
        // Root passes over permission bits, so the command has to run as another user. Mode 555
        // lets that user read the input but create nothing beside it, and 755 on the scratch
        // folder lets it get that far.
        std::system(("rm -rf " + locked + " && mkdir -p " + locked + " && cp " + src + " " +
                     locked + "/ && chmod 555 " + locked + " && chmod 755 " + scratch(""))
                        .c_str());
        // No output option is given, so both commands try to write next to the input, in the
        // locked folder.
        for (const char *command : {"mp3", "decode"}) {
            SCOPED_TRACE(command);
            const std::string ext = std::string(command) == "mp3" ? ".mp3" : ".wav";
            EXPECT_EQ(capture("setpriv --reuid=65534 --regid=65534 --clear-groups " + host + " " +
                              command + " -q " + locked + "/none_s44_128.aac 2>&1"),
                      "plughost: " + locked + "/none_s44_128.aac: cannot write " + locked +
                          "/none_s44_128" + ext + ": Permission denied\n");
        }
    }
}

// Cuts a stream inside its next-to-last frame and checks that the whole frames are kept, the loss
// is told by decode and info alike, and only --strict makes it a failure.
TEST(PlughostBatch, ALastFrameCutShortIsReported) {
    const std::string whole = slurp(fixtures + "/none_s44_128.aac");
    const std::string cut = scratch("cut.aac"), wav = scratch("cut.wav");
    // Its last frame is 14 bytes, the one before 394: cut inside that one.
    std::ofstream(cut, std::ios::binary) << whole.substr(0, whole.size() - 14 - 100);
    run_result r = run("decode -q --force " + cut);
    EXPECT_EQ(r.status, 0) << r.err;
    // One frame is 1024 / 44100 = 0.023 s. Only the frame cut open is counted; the 14-byte one
    // after it has left no trace in the file.
    EXPECT_EQ(r.err, "plughost: " + cut + ": the last frame is cut short: 0.02 s lost\n");
    // Of 88 frames one is gone and one is cut, which leaves 86. The output is found beside the
    // input, with .wav for .aac.
    EXPECT_EQ(file_size(wav), 44 + 86 * 4096) << "the frames before it";
    r = run("decode -q --force --strict " + cut);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(has(r.err, "cut short: 0.02 s lost (--strict: failed)")) << r.err;
    r = run("info " + cut);
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(has(r.out, "  note         the last frame is cut short: 0.02 s lost\n")) << r.out;
    // 86 x 1024 samples: info leaves out the cut frame as well, so its length agrees with the WAV
    // file.
    EXPECT_TRUE(has(r.out, "(88064 samples)")) << r.out;
}
