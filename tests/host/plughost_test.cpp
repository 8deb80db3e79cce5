// plughost as a user runs it: each command on real streams, its output files, its errors and
// exit status.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "plughost_run.h"

namespace {

// A copy of a fixture with bits flipped in a few frames about 60% into it: those blocks are
// concealed, the rest decodes.
std::string damaged_copy(const std::string &fixture, const std::string &name) {
    std::string bytes = slurp(fixtures + "/" + fixture);
    // The flips reach up to 2000 bytes past this point, so the fixture must have at least 5000
    // bytes for the last 40% to hold them.
    const size_t from = bytes.size() * 6 / 10;
    // Steps of 71 bytes wrap at 2000: i = 28 gives offset 1988, i = 29 gives 2059 % 2000 = 59. As
    // 71 and 2000 share no factor, the 40 offsets differ and no flip undoes another.
    for (size_t i = 0; i < 40; ++i) bytes[from + (i * 71) % 2000] ^= char(1 << (i % 8));
    const std::string path = scratch(name);
    // The temporary stream is flushed and closed at the end of this statement, so the file is
    // complete before plughost opens it.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

} // namespace

TEST(Plughost, InfoDescribesEachStream) {
    const run_result r =
        run("info " + fixtures + "/none_s44_128.aac " + fixtures + "/rate_s48_128.aac");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("MPEG2-AAC (.aac)"), std::string::npos);
    EXPECT_NE(r.out.find("44100 Hz"), std::string::npos);
    EXPECT_NE(r.out.find("48000 Hz"), std::string::npos);
    // The plug-in's own lines stay out of the output.
    EXPECT_EQ(r.out.find("xx47"), std::string::npos);
    EXPECT_NE(r.out.find("  channels     stereo\n"), std::string::npos);
    // The source layout of a multichannel stream: from its ADTS header, or, with a program
    // configuration inside the frames, from its first frame.
    const run_result mc =
        run("info " + fixtures + "/mc_5_1_s44_288.aac " + fixtures + "/mc_quad_s44_192.aac");
    EXPECT_EQ(mc.status, 0) << mc.err;
    EXPECT_NE(mc.out.find("  channels     5.1, mixed down to stereo\n"), std::string::npos);
    EXPECT_NE(mc.out.find("  channels     4.0 (2/0/2), mixed down to stereo\n"), std::string::npos);
    // HE-AAC: the output rate, the core's beside it, and the coding line.
    const run_result he = run("info " + fixtures + "/he/he1_stereo44_64k.aac " + fixtures +
                              "/he/he1_stereo44_core_timescale.m4a");
    EXPECT_EQ(he.status, 0) << he.err;
    EXPECT_NE(he.out.find("  sample rate  44100 Hz (22050 Hz core)\n"), std::string::npos)
        << he.out;
    EXPECT_NE(he.out.find("  coding       HE-AAC (SBR), 22050 Hz core, 44100 Hz output\n"),
              std::string::npos);
    EXPECT_NE(he.out.find("; HE-AAC (SBR), 44100 Hz output\n"), std::string::npos);
    EXPECT_EQ(he.out.find("core only"), std::string::npos);
    const run_result bad = run("info /nonexistent.aac");
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(bad.err.find("/nonexistent.aac"), std::string::npos);
    EXPECT_TRUE(bad.out.empty());
    EXPECT_EQ(run("--version").status, 0);
    EXPECT_NE(run("--help").out.find("decode"), std::string::npos);
    EXPECT_NE(run("frobnicate x").status, 0);
}

TEST(Plughost, DecodeWritesWavAndKeepsExistingFiles) {
    const std::string src = scratch("song.aac");
    std::system(("cp " + fixtures + "/none_s44_128.aac " + src).c_str());
    const std::string wav = scratch("song.wav");
    // Without --force an existing output is an error, so a leftover from another case in this
    // process would fail the first decode.
    std::remove(wav.c_str());
    run_result r = run("decode -q " + src);
    ASSERT_EQ(r.status, 0) << r.err;
    // A frame is 1024 samples * 2 channels * 2 bytes = 4096 bytes, so the file has 44 + 360448 =
    // 360492 bytes.
    EXPECT_EQ(file_size(wav), 44 + 88 * 4096); // a WAV header and 88 frames
    r = run("decode -q " + src);               // the output exists now
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("--force"), std::string::npos);
    EXPECT_EQ(run("decode -q --force " + src).status, 0);
    // Never the input itself.
    r = run("decode -q --force -o " + src + " " + src);
    EXPECT_EQ(r.status, 1);
    // The unchanged size shows that the source was not truncated before the refusal, although
    // --force was given.
    EXPECT_EQ(file_size(src), file_size(fixtures + "/none_s44_128.aac"));
    // Several inputs into a folder.
    const std::string dir = scratch("out/");
    std::system(("mkdir -p " + dir).c_str());
    r = run("decode -q --force -o " + dir + " " + src + " " + fixtures + "/none_m44_64.aac");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_GT(file_size(dir + "song.wav"), 44);
    EXPECT_GT(file_size(dir + "none_m44_64.wav"), 44);
    // Two sources of one name into one folder: the second is reported, not written over the first.
    const std::string other = scratch("other/");
    std::system(
        ("mkdir -p " + other + " && cp " + fixtures + "/none_m44_64.aac " + other + "song.aac")
            .c_str());
    // --force lets a run replace files that were there before it, as it does with song.wav here,
    // but not one that the same run has just written for another input.
    r = run("decode -q --force -o " + dir + " " + src + " " + other + "song.aac");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(
        has(r.err, other + "song.aac: not decoded: its WAV " + dir + "song.wav is that of " + src))
        << r.err;
    EXPECT_EQ(file_size(dir + "song.wav"), 44 + 88 * 4096) << "the first source's";
    // Not AAC at all: nothing decodes, and no output is left behind.
    const std::string text = scratch("notes.aac");
    std::ofstream(text) << "just some text, not a stream\n";
    r = run("decode -q --force " + text);
    EXPECT_EQ(r.status, 1);
    // Here -1 is the wanted answer: notes.wav must not exist.
    EXPECT_EQ(file_size(scratch("notes.wav")), -1);
}

TEST(Plughost, Mp3BesideTheSource) {
    const std::string a = scratch("a.aac"), b = scratch("b.aac");
    std::system(("cp " + fixtures + "/default_s44_128.aac " + a).c_str());
    std::system(("cp " + fixtures + "/none_m44_64.aac " + b).c_str());
    std::remove(scratch("a.mp3").c_str());
    std::remove(scratch("b.mp3").c_str());
    run_result r = run("mp3 -q -j 2 " + a + " " + b);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_GT(file_size(scratch("a.mp3")), 1000);
    EXPECT_GT(file_size(scratch("b.mp3")), 1000);
    r = run("mp3 -q " + a);
    EXPECT_EQ(r.status, 1); // exists
    EXPECT_EQ(run("mp3 -q --force " + a).status, 0);
    EXPECT_EQ(mp3_samples(scratch("a.mp3")), 131 * 1024);   // 131 frames, exactly
    EXPECT_EQ(run("mp3 -q " + scratch("a.mp3")).status, 1); // an MP3 is never its own output
}

// Every MP3 decodes to exactly the samples of its source, whatever their count: one AAC frame
// (shorter than an MP3 frame), a multiple of 1152, edit lists that cut the last frame, mono.
TEST(Plughost, Mp3HoldsExactlyTheSourceSamples) {
    // The first frames of an ADTS stream: one (shorter than an MP3 frame), nine (8 x 1152).
    const std::string adts = slurp(fixtures + "/default_s44_128.aac");
    size_t end = 0;
    for (int frames = 1; frames <= 9; ++frames) {
        end += (size_t(uint8_t(adts[end + 3]) & 3) << 11) | (size_t(uint8_t(adts[end + 4])) << 3) |
               (uint8_t(adts[end + 5]) >> 5);
        if (frames == 1 || frames == 9)
            std::ofstream(scratch("frames_" + std::to_string(frames) + ".aac"), std::ios::binary)
                << adts.substr(0, end);
    }
    struct length_case {
        std::string source;
        long samples;
    };
    const length_case cases[] = {
        {scratch("frames_1.aac"), 1024},
        {scratch("frames_9.aac"), 9216},
        {fixtures + "/mp4/rate_s48_128.gst-frag.mp4", 49152},
        {fixtures + "/mp4/none_s44_128.m4a", 88200},
        {fixtures + "/mp4/none_m44_64.gst.mov", 90111},
        {fixtures + "/mp4/default_s44_128.gst.mp4", 134138},
        {fixtures + "/mp4/none_m44_64.frag.mp4", 89224},
    };
    const std::string dir = scratch("lengths");
    std::string files;
    for (const length_case &c : cases) files += " " + c.source;
    const run_result r = run("mp3 -q --force --out-dir " + dir + files);
    ASSERT_EQ(r.status, 0) << r.err;
    for (const length_case &c : cases) {
        std::string name = c.source.substr(c.source.rfind('/') + 1);
        name = name.substr(0, name.rfind('.')) + ".mp3";
        EXPECT_EQ(mp3_samples(dir + "/" + name), c.samples) << name;
    }
}

// The choice of quality gives the MP3 `lame` makes of the decoded samples with the same settings,
// byte for byte; it is told at the start of the batch. A mono source gives a mono MP3 unless
// --channels 2; a source above 48 kHz is resampled, and the user told.
TEST(Plughost, Mp3QualityAndChannelsAsAsked) {
    const std::string dir = scratch("quality"), src = fixtures + "/mp4/none_s44_128.m4a";
    const std::string wav = scratch("quality.wav");
    ASSERT_EQ(run("decode -q --force -o " + wav + " " + src).status, 0);
    struct quality_case {
        const char *ours, *lame, *told;
    };
    const quality_case cases[] = {
        {"", "-V 2", "MP3: VBR quality 2 (lame -V 2), joint stereo, mono sources in mono"},
        {"--vbr 0", "-V 0", "MP3: VBR quality 0 (lame -V 0)"},
        {"--bitrate 320", "-b 320", "MP3: constant 320 kbit/s (lame -b 320)"},
        {"--abr 128", "--abr 128", "MP3: average 128 kbit/s (lame --abr 128)"},
    };
    for (const quality_case &c : cases) {
        SCOPED_TRACE(c.lame);
        const run_result r =
            run("mp3 --force --no-tags --out-dir " + dir + " " + c.ours + " " + src);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(has(r.err, std::string("plughost: ") + c.told)) << r.err;
        capture("lame --quiet --noreplaygain " + std::string(c.lame) + " " + wav + " " +
                scratch("lame.mp3"));
        EXPECT_TRUE(slurp(dir + "/none_s44_128.mp3") == slurp(scratch("lame.mp3")));
    }
    EXPECT_EQ(run("mp3 --vbr 1 --bitrate 128 " + src).status, 2);
    EXPECT_EQ(run("mp3 --channels 3 " + src).status, 2);

    const std::string mono = fixtures + "/none_m44_64.aac", high = fixtures + "/rate_s96_192.aac";
    run_result r = run("mp3 -q --force --out-dir " + dir + " " + mono + " " + high);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string probe =
        "ffprobe -v error -show_entries stream=sample_rate,channels -of default=nw=1 ";
    EXPECT_TRUE(has(capture(probe + dir + "/none_m44_64.mp3"), "sample_rate=44100\nchannels=1\n"));
    EXPECT_TRUE(has(capture(probe + dir + "/rate_s96_192.mp3"), "sample_rate=48000\nchannels=2\n"));
    EXPECT_EQ(r.err,
              "plughost: " + high +
                  ": 96000 Hz is above MP3's 48000 Hz: the encoder resampled it to 48000 Hz\n");
    EXPECT_EQ(mp3_samples(dir + "/none_m44_64.mp3"), 88L * 1024);
    r = run("mp3 -q --force --channels 2 --out-dir " + dir + " " + mono);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has(capture(probe + dir + "/none_m44_64.mp3"), "sample_rate=44100\nchannels=2\n"));
    // An HE-AAC stream's mono core keeps two channels: its parametric stereo, from the first
    // frame or from a later one, is not mixed away.
    r = run("mp3 -q --force --out-dir " + dir + " " + fixtures + "/he/he2_stereo44_32k.aac " +
            fixtures + "/he/he_mono_then_ps44.aac");
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char *name : {"/he2_stereo44_32k.mp3", "/he_mono_then_ps44.mp3"})
        EXPECT_TRUE(has(capture(probe + dir + name), "channels=2\n")) << name;
}

// info lists an MP4 file's chapters (start, title) in the form the file has them; a list that
// had to be put in order, or a damaged chapter track, is one line on standard error.
TEST(Plughost, InfoListsChapters) {
    const std::string dir = fixtures + "/chapters/";
    run_result r = run("info " + dir + "book.m4b " + dir + "book.nero.m4b " + dir + "notes.m4a");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string listed = "    0:00:00.000  Opening\n    0:00:01.500  The Middle: Ünïcødé ✓\n"
                               "    0:00:03.250  A/B Part?\n    0:00:05.000  Epilogue\n";
    EXPECT_TRUE(has(r.out, "  chapters     4 (QuickTime chapter track)\n" + listed)) << r.out;
    EXPECT_TRUE(has(r.out, "  chapters     4 (Nero chapter list)\n" + listed)) << r.out;
    EXPECT_EQ(r.out.find("chapters", r.out.find("notes.m4a")), std::string::npos);
    EXPECT_EQ(r.err, "");
    r = run("info " + dir + "book.badlist.m4b " + dir + "book.badtrack.m4b");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has(r.out, "  chapters     3 (Nero chapter list)\n    0:00:00.000  Chapter 1\n"
                           "    0:00:01.500  Second\n    0:00:03.250  Third\n"))
        << r.out;
    EXPECT_TRUE(has(r.err, "book.badlist.m4b: the chapter list is out of order")) << r.err;
    EXPECT_TRUE(has(r.err, "book.badtrack.m4b: the chapter track is damaged (a chapter's text "
                           "lies outside the file): its chapters are ignored\n"))
        << r.err;
}

// The PCM ffmpeg decodes from a file, interleaved 16-bit stereo.
std::vector<int16_t> decoded_pcm(const std::string &path) {
    const std::string raw = capture("ffmpeg -v error -i '" + path + "' -f s16le -ac 2 -");
    std::vector<int16_t> pcm(raw.size() / 2);
    std::memcpy(pcm.data(), raw.data(), pcm.size() * 2);
    return pcm;
}

// A book's chapters go into its MP3 as ID3v2 chapter frames, to the millisecond of ffprobe's
// list; --split-chapters writes one MP3 per chapter whose samples follow one another as the
// book's do (no gap, no overlap), each tagged as a track of the book with its cover; a file
// without chapters is converted whole.
TEST(Plughost, Mp3KeepsChaptersAndSplitsBooks) {
    const std::string src = fixtures + "/chapters/book.m4b", dir = scratch("books");
    std::system(("rm -rf " + dir).c_str());
    run_result r = run("mp3 -q --out-dir " + dir + " " + src);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(capture("ffprobe -v error -show_chapters -of compact=p=0:nk=1 -show_entries "
                      "chapter=start_time,end_time:chapter_tags=title " +
                      dir + "/book.mp3"),
              "0.000000|1.500000|Opening\n1.500000|3.250000|The Middle: Ünïcødé ✓\n"
              "3.250000|5.000000|A/B Part?\n5.000000|6.000000|Epilogue\n");

    r = run("mp3 -q --split-chapters --out-dir " + dir + " " + src + " " + fixtures +
            "/chapters/notes.m4a");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "plughost: " + fixtures +
                         "/chapters/notes.m4a: no chapters: the whole file is converted\n");
    EXPECT_EQ(mp3_samples(dir + "/notes.mp3"), 88200);
    struct part {
        const char *file, *title;
        long samples;
    };
    const part parts[] = {{"01 - Opening.mp3", "Opening", 66150},
                          {"02 - The Middle_ Ünïcødé ✓.mp3", "The Middle: Ünïcødé ✓", 77175},
                          {"03 - A_B Part_.mp3", "A/B Part?", 77175},
                          {"04 - Epilogue.mp3", "Epilogue", 44100}};
    std::vector<int16_t> joined;
    for (size_t i = 0; i < 4; ++i) {
        const std::string mp3 = dir + "/book/" + parts[i].file;
        SCOPED_TRACE(mp3);
        EXPECT_EQ(mp3_samples("'" + mp3 + "'"), parts[i].samples);
        const std::vector<int16_t> pcm = decoded_pcm(mp3);
        joined.insert(joined.end(), pcm.begin(), pcm.end());
        const std::string probe = capture("ffprobe -v error -show_entries format_tags -of "
                                          "default=noprint_wrappers=1 '" +
                                          mp3 + "'");
        for (const std::string &want :
             {std::string("TAG:title=") + parts[i].title,
              "TAG:track=" + std::to_string(i + 1) + "/4", std::string("TAG:album=The Book"),
              std::string("TAG:artist=An Author")})
            EXPECT_TRUE(has(probe, want)) << want << "\n" << probe;
        EXPECT_TRUE(capture("ffmpeg -v error -i '" + mp3 + "' -an -c:v copy -f image2pipe -") ==
                    slurp(fixtures + "/tags/cover.png"));
    }
    // Played one after the other, the chapters are the book: the same samples in the same place
    // (an encoder's loss aside), so the cut points neither drop nor repeat any.
    const std::vector<int16_t> whole = decoded_pcm(dir + "/book.mp3");
    ASSERT_EQ(joined.size(), whole.size());
    double signal = 0, error = 0;
    for (size_t i = 0; i < whole.size(); ++i) {
        signal += double(whole[i]) * whole[i];
        error += double(whole[i] - joined[i]) * (whole[i] - joined[i]);
    }
    EXPECT_GT(10 * std::log10(signal / error), 20.0);
    // Written already: refused without --force.
    r = run("mp3 -q --split-chapters --out-dir " + dir + " " + src);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(has(r.err, "01 - Opening.mp3 exists (use --force to replace it")) << r.err;
    EXPECT_EQ(run("mp3 -q --split-chapters --skip-existing --out-dir " + dir + " " + src).status,
              0);
    // Some chapters missing: --skip-existing does not take the book as done, nor suggests itself.
    const std::string first = dir + "/book/01 - Opening.mp3";
    ASSERT_EQ(std::rename(first.c_str(), (first + ".kept").c_str()), 0);
    r = run("mp3 -q --split-chapters --skip-existing --out-dir " + dir + " " + src);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(has(r.err, "exists, but not every chapter of the book does (use --force")) << r.err;
    ASSERT_EQ(std::rename((first + ".kept").c_str(), first.c_str()), 0);
    // A chapter that cannot be written in full: the book is written whole or not at all.
    const std::string full = scratch("books_full");
    r = run("mp3 -q --split-chapters --out-dir " + full + " " + src, "ulimit -f 40");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(has(r.err, ".mp3: File too large\n")) << "the system's reason: " << r.err;
    EXPECT_EQ(file_size(full + "/book"), -1) << "no folder of chapters left";
}

TEST(Plughost, ReportsConcealedBlocks) {
    const std::string src = damaged_copy("none_s44_128.aac", "damaged.aac");
    const std::string wav = scratch("damaged.wav"), mp3 = scratch("damaged.mp3");
    std::remove(wav.c_str());
    std::remove(mp3.c_str());
    run_result r = run("decode -q " + src);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has(r.err, src + ": ") &&
                has(r.err, "damaged blocks replaced by silence, from 0:01."))
        << r.err;
    // Counts line ends: with -q the summary of the damage must be the only line on standard error.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(file_size(wav), 44 + 88 * 4096) << "concealed blocks keep the timing";
    // --strict: any concealed block fails the file, and nothing is left of its output.
    std::remove(wav.c_str());
    for (const char *command : {"decode", "mp3"}) {
        SCOPED_TRACE(command);
        r = run(std::string(command) + " -q --strict " + src);
        EXPECT_EQ(r.status, 1);
        // The message is checked as well as the status, because an existing output would also give
        // 1.
        EXPECT_TRUE(has(r.err, "replaced by silence") && has(r.err, "--strict")) << r.err;
    }
    EXPECT_EQ(file_size(wav), -1);
    EXPECT_EQ(file_size(mp3), -1);
    r = run("mp3 -q " + src);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has(r.err, "replaced by silence")) << r.err;
}

TEST(Plughost, WriteFaultsLeaveNoPartialFile) {
    const std::string src = scratch("full.aac");
    std::system(("cp " + fixtures + "/none_s44_128.aac " + src).c_str());
    const std::string wav = scratch("full.wav"), mp3 = scratch("full.mp3");
    std::remove(wav.c_str());
    std::remove(mp3.c_str());
    run_result r = run("decode -q -o /dev/full " + src);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(has(r.err, "/dev/full") && has(r.err, "No space left")) << r.err;
    // A disk that fills up: a file-size limit (in 512-byte blocks) stops the writes.
    for (const char *command : {"decode", "mp3"}) {
        SCOPED_TRACE(command);
        r = run(std::string(command) + " -q " + src, "ulimit -f 16");
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(has(r.err, std::string(command) == "mp3" ? mp3 : wav)) << r.err;
        EXPECT_TRUE(has(r.err, ": File too large\n")) << "the system's reason: " << r.err;
    }
    EXPECT_EQ(capture("ls " + scratch("") + " | grep -c '^full\\.'"), "1\n") << "only the source";
    // The disk full just before the MP3's last bytes, which the encoder writes as it closes.
    ASSERT_EQ(run("mp3 -q " + src).status, 0);
    const long complete = file_size(mp3);
    std::remove(mp3.c_str());
    r = run("mp3 -q " + src, "ulimit -f " + std::to_string((complete - 1) / 512));
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(has(r.err, mp3)) << r.err;
    EXPECT_EQ(capture("ls " + scratch("") + " | grep -c '^full\\.'"), "1\n") << "only the source";
}

TEST(Plughost, DecodeToStandardOutput) {
    const std::string src = fixtures + "/none_m44_64.aac";
    const std::string piped = capture(host + " decode -q -o - " + src);
    ASSERT_GT(piped.size(), 44u);
    EXPECT_EQ(piped.substr(0, 4), "RIFF");
    // A pipe cannot be rewound to fill in the RIFF size once the length is known, so the field at
    // offset 4 holds ff ff ff ff.
    EXPECT_EQ(piped.substr(4, 4), std::string(4, '\xff')) << "the unknown-length size";
    const std::string file = scratch("piped.wav");
    ASSERT_EQ(run("decode -q --force -o " + file + " " + src).status, 0);
    // The header takes the same room in both forms, so the two outputs have equal length.
    EXPECT_EQ(piped.size(), size_t(file_size(file)));
    const std::string from_pipe =
        capture(host + " decode -q -o - " + src + " | ffmpeg -v error -i - -f s16le -");
    const std::string from_file = capture("ffmpeg -v error -i " + file + " -f s16le -");
    // Guards the comparison below, which two empty captures would also pass.
    EXPECT_GT(from_file.size(), 100000u);
    // Compared inside EXPECT_TRUE so that a failure prints the two sizes and not the raw audio.
    EXPECT_TRUE(from_pipe == from_file) << from_pipe.size() << " vs " << from_file.size();
    // Status 2 marks a wrong command line, apart from the 1 given for files that fail.
    EXPECT_EQ(run("decode -q -o - " + src + " " + src).status, 2) << "one input only";
}

TEST(Plughost, RefusesFilesThatAreNotAac) {
    // Misnamed files: the foreign fixtures and an MP3 of the output plug-in's, each named .aac.
    const std::string src = scratch("song.aac");
    std::system(("cp " + fixtures + "/none_s44_128.aac " + src).c_str());
    // song.aac and song.mp3 are names other cases may use too, and mp3 without --force refuses an
    // existing output.
    std::remove(scratch("song.mp3").c_str());
    ASSERT_EQ(run("mp3 -q " + src).status, 0);
    const std::pair<std::string, std::string> cases[] = {
        {scratch("song.mp3"), "MP3"},
        {fixtures + "/foreign/tagged.mp3", "MP3"},
        {fixtures + "/foreign/short.wav", "WAV"},
        {fixtures + "/foreign/vorbis.ogg", "Ogg"},
        {fixtures + "/foreign/short.flac", "FLAC"},
    };
    for (const auto &[file, kind] : cases) {
        // Named after the kind, so both MP3 cases use actually_MP3.aac and the second copy
        // replaces the first.
        const std::string fake = scratch("actually_" + kind + ".aac");
        std::system(("cp " + file + " " + fake).c_str());
        for (const char *command : {"info", "decode -q --force", "mp3 -q --force"}) {
            SCOPED_TRACE(file + ": " + command);
            const run_result r = run(std::string(command) + " " + fake);
            EXPECT_EQ(r.status, 1);
            // The whole of standard error is compared, so the refusal must be its only line and
            // read the same from all three commands.
            EXPECT_EQ(r.err,
                      "plughost: " + fake + ": not an AAC file: it looks like " + kind + "\n");
            EXPECT_TRUE(r.out.empty()) << r.out;
        }
        EXPECT_EQ(file_size(scratch("actually_" + kind + ".wav")), -1);
        EXPECT_EQ(file_size(scratch("actually_" + kind + ".mp3")), -1);
    }
}

TEST(Plughost, Mp4FilesOfEveryNameDecodedToTheirLength) {
    // The container, object type and exact length in the description; the refusal's line for a
    // file that holds no AAC.
    run_result r = run("info " + fixtures + "/mp4/none_s44_128.m4a");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has(r.out, "  container    MP4, AAC LC, 44100 Hz, 2 channels, 88200 samples "
                           "(edit list)\n"))
        << r.out;
    r = run("info " + fixtures + "/mp4/alac.m4a");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "plughost: " + fixtures + "/mp4/alac.m4a: MP4 audio is ALAC, not AAC\n");
    // Whatever the name, the samples the edit list gives (88200 of them) and a WAV header.
    for (const char *ext : {".m4a", ".mp4", ".m4b", ".mov", ".3gp", "", ".aac"}) {
        SCOPED_TRACE(ext);
        const std::string src = scratch(std::string("mp4_named") + ext);
        std::system(("cp " + fixtures + "/mp4/none_s44_128.m4a " + src).c_str());
        const std::string wav = scratch("mp4_named_out.wav");
        r = run("decode -q --force -o " + wav + " " + src);
        EXPECT_EQ(r.status, 0) << r.err;
        // 88200 is not a whole number of 1024-sample frames: 86 frames give 88064 and 87 give
        // 89088. The exact size, 352844 bytes, thus shows that the edit list was applied.
        EXPECT_EQ(file_size(wav), 44 + 88200L * 4);
    }
    // A file cut short (its movie box first, its media data cut): what is there is decoded and
    // the user is told; --strict fails.
    const std::string cut = scratch("cut.m4a");
    const std::string whole = slurp(fixtures + "/mp4/none_m44_64.faststart.m4a");
    // Keeps the first 60% of the bytes. With the movie box in front, the sample tables survive and
    // point past the new end of the file.
    std::ofstream(cut, std::ios::binary) << whole.substr(0, whole.size() * 6 / 10);
    const std::string wav = scratch("cut.wav");
    r = run("decode -q --force -o " + wav + " " + cut);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has(r.err, "the MP4 track's further samples lie outside the file")) << r.err;
    // The bounds are loose, 40000 to 70000 samples, because the number of samples kept depends on
    // where the cut falls in the media data.
    EXPECT_GT(file_size(wav), 44 + 40000L * 4);
    EXPECT_LT(file_size(wav), 44 + 70000L * 4);
    EXPECT_EQ(run("decode -q --strict --force -o " + wav + " " + cut).status, 1);
}

TEST(Plughost, ReportsTheRestOfAConcatenation) {
    const std::string first = slurp(fixtures + "/none_s44_128.aac");
    const std::string second = slurp(fixtures + "/rate_s48_128.aac");
    const std::string src = scratch("joined.aac"), wav = scratch("joined.wav");
    // Two ADTS streams of different rates, one after the other. Decoding stops where the second
    // begins, so the reported rest is exactly second.size() bytes.
    std::ofstream(src, std::ios::binary) << first << second;
    run_result r = run("decode -q --force " + src);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has(r.err, "the rest of the file (" + std::to_string(second.size()) +
                               " bytes, 48000 Hz) was not decoded"))
        << r.err;
    EXPECT_EQ(file_size(wav), 44 + 88 * 4096) << "the first part complete";
    // The WAV of the run above is still there. Even with --force, a run that --strict fails must
    // leave it as it was.
    r = run("decode -q --force --strict " + src);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(file_size(wav), 44 + 88 * 4096) << "the earlier WAV is kept";
    r = run("mp3 -q --force " + src);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has(r.err, "was not decoded")) << r.err;
    EXPECT_EQ(run("mp3 -q --force --strict " + src).status, 1);
}

TEST(Plughost, TagsListedAndCarriedIntoTheMp3) {
    const std::string tags = fixtures + "/tags/";
    run_result r = run("info " + tags + "id3v24.aac " + tags + "plain.aac");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has(r.out, "  tags\n    title        Ünïcødé ✓ 日本語\n")) << r.out;
    EXPECT_TRUE(has(r.out, "    track        3/12\n")) << r.out;
    EXPECT_TRUE(has(r.out, "    cover        front cover, image/png, 463 bytes\n")) << r.out;
    EXPECT_EQ(r.out.find("tags", r.out.find("plain.aac")), std::string::npos) << "an untagged file";
    r = run("info " + tags + "tagged.m4a");
    EXPECT_TRUE(
        has(r.out, "    MOOD         Calm ☾\n") && has(r.out, "Catalog Nümber CAT-0042\n") &&
        has(r.out, "    album artist Various\n") && has(r.out, "    cover        front cover"))
        << r.out << r.err;

    const std::string dir = scratch("tagged_out");
    std::system(("rm -rf " + dir).c_str());
    r = run("mp3 -q --out-dir " + dir + " " + tags + "id3v24.aac " + tags + "plain.aac");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string tagged = slurp(dir + "/id3v24.mp3"), plain = slurp(dir + "/plain.mp3");
    EXPECT_EQ(tagged.substr(0, 4), "ID3\3");
    EXPECT_EQ(plain.substr(0, 2), "\xff\xfb") << "no tag where the source has none";
    const std::string probe = capture("ffprobe -v error -show_entries format_tags -of "
                                      "default=noprint_wrappers=1 " +
                                      dir + "/id3v24.mp3");
    for (const char *want : {"TAG:title=Ünïcødé ✓ 日本語", "TAG:artist=Ärtist Ω", "TAG:track=3/12",
                             "TAG:album=Albüm", "TAG:album_artist=Various", "TAG:disc=1/2",
                             "TAG:date=2019", "TAG:genre=Jazz", "TAG:composer=Cömposer"})
        EXPECT_TRUE(has(probe, want)) << want << "\n" << probe;
    // The cover's bytes, as ffmpeg extracts them.
    EXPECT_TRUE(capture("ffmpeg -v error -i " + dir +
                        "/id3v24.mp3 -an -c:v copy -f image2pipe -") == slurp(tags + "cover.png"));
    // The Xing/LAME frame still comes first: the gapless length is that of the untagged MP3.
    const std::string samples_tagged =
        capture("ffmpeg -v error -i " + dir + "/id3v24.mp3 -f s16le - | wc -c");
    EXPECT_EQ(samples_tagged,
              capture("ffmpeg -v error -i " + dir + "/plain.mp3 -f s16le - | wc -c"));
    EXPECT_EQ(std::stol(samples_tagged) / 4, 20L * 1024) << "20 AAC frames";
    // --no-tags leaves them out.
    r = run("mp3 -q --force --no-tags --out-dir " + dir + " " + tags + "id3v24.aac");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(slurp(dir + "/id3v24.mp3") == plain);
    // An MP4 file's tags are carried too, and its MP3 holds its exact length.
    r = run("mp3 -q --force --out-dir " + dir + " " + tags + "tagged.m4a");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string m4a_probe = capture("ffprobe -v error -show_entries format_tags -of "
                                          "default=noprint_wrappers=1 " +
                                          dir + "/tagged.mp3");
    for (const char *want : {"TAG:title=Ünïcødé ✓ 日本語", "TAG:album_artist=Various"})
        EXPECT_TRUE(has(m4a_probe, want)) << want << "\n" << m4a_probe;
    EXPECT_EQ(mp3_samples(dir + "/tagged.mp3"), 20480) << "the edit list's 20480 samples";
    // A damaged tag is reported and the conversion goes on without it.
    const std::string damaged = scratch("badtag.aac");
    std::ofstream(damaged, std::ios::binary)
        << std::string("ID3\3\0\0\xff\xff\xff\xff", 10) << slurp(tags + "plain.aac");
    r = run("mp3 -q --out-dir " + dir + " " + damaged);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has(r.err, damaged + ": its ID3v2 tag cannot be read")) << r.err;
    EXPECT_GT(file_size(dir + "/badtag.mp3"), 1000);
}

TEST(Plughost, Mp3OutDirCreatedAndClashesReported) {
    const std::string base = scratch("outdir");
    // Two sources named x.aac in different folders, and y.aac, which has no rival.
    std::system(("rm -rf " + base + " && mkdir -p " + base + "/a/deep " + base + "/b").c_str());
    const std::string src = fixtures + "/none_m44_64.aac";
    for (const char *name : {"/a/deep/x.aac", "/b/x.aac", "/b/y.aac"})
        std::system(("cp " + src + " " + base + name).c_str());
    // Neither level exists yet, so --out-dir has to create both.
    const std::string out = base + "/new/nested";
    const run_result r = run("mp3 -q -j 2 --out-dir " + out + " " + base + "/a/deep/x.aac " + base +
                             "/b/x.aac " + base + "/b/y.aac");
    EXPECT_EQ(r.status, 1) << "a clash is a failure";
    // The input named first on the command line keeps the file name. The later one is reported
    // with both paths, and y.aac is still converted.
    EXPECT_TRUE(has(r.err, base + "/b/x.aac: not converted: its MP3 " + out + "/x.mp3 is that of " +
                               base + "/a/deep/x.aac"))
        << r.err;
    EXPECT_GT(file_size(out + "/x.mp3"), 1000);
    EXPECT_GT(file_size(out + "/y.mp3"), 1000);
    EXPECT_EQ(file_size(base + "/b/x.mp3"), -1) << "nothing beside the sources";
    EXPECT_EQ(capture("ls " + out), "x.mp3\ny.mp3\n") << "no temporary file left";
}

TEST(Plughost, InstalledIntoAPrefixRunsFromThere) {
    const std::string prefix = scratch("prefix");
    std::system(("rm -rf " + prefix).c_str());
    ASSERT_EQ(std::system(("cmake --install " + std::string(AACPLUG_BUILD_DIR) + " --prefix " +
                           prefix + " >/dev/null")
                              .c_str()),
              0);
    for (const char *file :
         {"/bin/plughost", "/lib/aacplug/libinplug.so", "/lib/aacplug/liboutplug.so",
          "/lib/aacplug/libgogo.so", "/share/man/man1/plughost.1"})
        EXPECT_GT(file_size(prefix + file), 0) << file;
    // Run through PATH, from elsewhere: the installed plughost finds its own plug-ins.
    const std::string src = scratch("installed.aac");
    std::system(("cp " + fixtures + "/tags/id3v24.aac " + src).c_str());
    std::remove(scratch("installed.mp3").c_str());
    const std::string env = "cd / && PATH=" + prefix + "/bin:/usr/bin:/bin ";
    EXPECT_TRUE(has(capture(env + "plughost info " + src + " 2>&1"), "44100 Hz"));
    EXPECT_EQ(std::system((env + "plughost mp3 -q " + src).c_str()), 0);
    EXPECT_GT(file_size(scratch("installed.mp3")), 1000);
    // A folder without the plug-ins: the file that is missing, named.
    const run_result r = run("--plugins " + scratch("no_plugins") + " info " + src);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(has(r.err, "cannot load " + scratch("no_plugins") +
                               "/libinplug.so: No such file or directory\n"))
        << r.err;
    // The manual page renders and names every option the commands take.
    const std::string page =
        capture("MANWIDTH=200 man -l " + prefix +
                "/share/man/man1/plughost.1 2>/dev/null || groff -man -Tutf8 " + prefix +
                "/share/man/man1/plughost.1 2>/dev/null");
    ASSERT_TRUE(has(page, "PLUGHOST(1)")) << page.substr(0, 200);
    std::string help;
    for (const char *command : {"info", "decode", "mp3"})
        help += run(std::string(command) + " --help").out;
    help += run("--help").out;
    for (size_t at = help.find("--"); at != std::string::npos; at = help.find("--", at + 2)) {
        size_t end = at + 2;
        while (end < help.size() && (std::isalnum(uint8_t(help[end])) || help[end] == '-')) ++end;
        const std::string option = help.substr(at, end - at);
        if (option == "--" || option == "--help") continue;
        // The page's source writes each hyphen of an option as "\-".
        std::string escaped;
        for (char c : option) escaped += c == '-' ? std::string("\\-") : std::string(1, c);
        EXPECT_TRUE(has(slurp(AACPLUG_SOURCE_DIR "/host/plughost.1"), escaped)) << option;
    }
}

TEST(Plughost, InterruptedRunLeavesNoTemporaryFile) {
    // A long stream (a fixture many times over), stopped while its output is being written.
    const std::string dir = scratch("interrupted");
    std::system(("rm -rf " + dir + " && mkdir -p " + dir).c_str());
    const std::string one = slurp(fixtures + "/none_m44_64.aac"), src = dir + "/long.aac";
    {
        std::ofstream out(src, std::ios::binary);
        // 3000 copies keep plughost at work long enough for the polling below to see its temporary
        // file.
        for (int i = 0; i < 3000; ++i) out << one;
    }
    for (const char *command : {"decode", "mp3"}) {
        SCOPED_TRACE(command);
        // fork and exec instead of system(), so that pid is plughost itself and the signal does
        // not go to a shell in between.
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::execl(host.c_str(), host.c_str(), command, "-q", "--force", src.c_str(), nullptr);
            // Reached only if exec fails. _exit skips the static destructors, so the child does
            // not remove the scratch folder that the parent still uses.
            _exit(127);
        }
        ASSERT_GT(pid, 0);
        bool seen = false;
        // Polls up to 2000 times with 5 ms between, about 10 s plus the time ls takes, and stops
        // as soon as a .part name shows up.
        for (int i = 0; i < 2000 && !seen; ++i) {
            seen = has(capture("ls " + dir), ".part");
            if (!seen) ::usleep(5000);
        }
        ::kill(pid, SIGTERM);
        int status = 0;
        ::waitpid(pid, &status, 0);
        EXPECT_TRUE(seen) << "the temporary file appeared";
        // The process has to end by the signal itself, not by an exit code, so that its caller can
        // tell an interruption from a failure. The cleanup must come before that.
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
        EXPECT_EQ(capture("ls " + dir), "long.aac\n") << "nothing left but the source";
    }
    std::system(("rm -rf " + dir).c_str());
}
