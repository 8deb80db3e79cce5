// plughost as a user runs it: each command on real streams, its output files, its errors and
// exit status.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const std::string host = std::string(AACPLUG_BUILD_DIR) + "/bin/plughost";
const std::string fixtures = AACPLUG_FIXTURES;

struct run_result {
    int status;
    std::string out, err;
};

std::string slurp(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

run_result run(const std::string &args) {
    // Test cases may run at the same time in separate processes.
    const std::string tag = std::to_string(::getpid());
    const std::string out = "/tmp/plughost_test." + tag + ".out";
    const std::string err = "/tmp/plughost_test." + tag + ".err";
    const int rc = std::system((host + " " + args + " >" + out + " 2>" + err).c_str());
    return {WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, slurp(out), slurp(err)};
}

long file_size(const std::string &path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? long(st.st_size) : -1;
}

std::string scratch(const std::string &name) {
    const std::string dir = "/tmp/plughost_test_dir";
    std::system(("mkdir -p " + dir).c_str());
    return dir + "/" + name;
}

} // namespace

TEST(Plughost, InfoDescribesEachStream) {
    const run_result r = run("info " + fixtures + "/none_s44_128.aac " + fixtures + "/rate_s48_128.aac");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("MPEG2-AAC (.aac)"), std::string::npos);
    EXPECT_NE(r.out.find("44100 Hz"), std::string::npos);
    EXPECT_NE(r.out.find("48000 Hz"), std::string::npos);
    // The plug-in's own lines stay out of the output.
    EXPECT_EQ(r.out.find("xx47"), std::string::npos);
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
    std::remove(wav.c_str());
    run_result r = run("decode -q " + src);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(file_size(wav), 44 + 88 * 4096);  // a WAV header and 88 frames
    r = run("decode -q " + src);  // the output exists now
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("--force"), std::string::npos);
    EXPECT_EQ(run("decode -q --force " + src).status, 0);
    // Never the input itself.
    r = run("decode -q --force -o " + src + " " + src);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(file_size(src), file_size(fixtures + "/none_s44_128.aac"));
    // Several inputs into a folder.
    const std::string dir = scratch("out/");
    std::system(("mkdir -p " + dir).c_str());
    r = run("decode -q --force -o " + dir + " " + src + " " + fixtures + "/none_m44_64.aac");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_GT(file_size(dir + "song.wav"), 44);
    EXPECT_GT(file_size(dir + "none_m44_64.wav"), 44);
    // Not AAC at all: nothing decodes, and no output is left behind.
    const std::string text = scratch("notes.aac");
    std::ofstream(text) << "just some text, not a stream\n";
    r = run("decode -q --force " + text);
    EXPECT_EQ(r.status, 1);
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
    EXPECT_EQ(r.status, 1);  // exists
    EXPECT_EQ(run("mp3 -q --force " + a).status, 0);
    // The MP3 decodes to the source's length within one MP3 frame.
    if (std::FILE *p = popen(("ffmpeg -v error -i " + scratch("a.mp3") + " -f s16le - | wc -c").c_str(), "r")) {
        long bytes = 0;
        if (std::fscanf(p, "%ld", &bytes) != 1) bytes = 0;
        pclose(p);
        const long samples = bytes / 4, source = 131 * 1024;  // 131 frames
        EXPECT_LE(std::labs(samples - source), 1152) << samples;
    }
    EXPECT_EQ(run("mp3 -q " + scratch("a.mp3")).status, 1);  // an MP3 is never its own output
}
