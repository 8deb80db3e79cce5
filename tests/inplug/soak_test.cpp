// A thousand streams of every form, damaged and foreign ones among them, opened, decoded and
// closed by one process through the built plug-in's exports: the resident memory stays where
// the first two streams left it and no file stays open.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "inplug_library.h"
#include "process_usage.h"

namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> read_file(const fs::path &p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const fs::path &p, const std::vector<uint8_t> &bytes) {
    std::ofstream(p, std::ios::binary)
        .write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
}

// The fuzz seeds (a few frames of every stream form, tagged, junk in front, two rates, files
// that are not AAC), the foreign fixtures and the regression inputs as they are; each seed also
// with bytes overwritten at random places and cut at a random length. Answers the paths, twice
// a whole decodable stream of the largest layout first (eight channels: its buffers are the most
// any stream brings in), and twice the HE-AAC stream of the most channel elements (its SBR
// states are the most any stream brings in).
std::vector<std::string> soak_streams(const fs::path &dir) {
    std::vector<fs::path> sources;
    for (const char *folder :
         {"/fuzz/seeds/stream", "/tests/fixtures/foreign", "/fuzz/regressions"})
        for (const auto &e : fs::directory_iterator(std::string(AACPLUG_SOURCE_DIR) + folder))
            if (e.is_regular_file()) sources.push_back(e.path());
    std::sort(sources.begin(), sources.end());
    std::vector<std::string> out = {AACPLUG_SOURCE_DIR "/tests/fixtures/mc_7_1_s44_384.aac",
                                    AACPLUG_SOURCE_DIR "/tests/fixtures/mc_7_1_s44_384.aac",
                                    AACPLUG_SOURCE_DIR "/tests/fixtures/he/he1_five1_48_160k.aac",
                                    AACPLUG_SOURCE_DIR "/tests/fixtures/he/he1_five1_48_160k.aac",
                                    AACPLUG_SOURCE_DIR "/fuzz/seeds/stream/none_s44_128.start.adts",
                                    (dir / "missing.aac").string()};
    std::mt19937 random(13);
    for (const fs::path &src : sources) {
        out.push_back(src.string());
        const std::vector<uint8_t> bytes = read_file(src);
        if (bytes.size() < 16 || src.parent_path().filename() != "stream") continue;
        std::vector<uint8_t> damaged = bytes;
        for (int i = 0; i < 8; ++i) damaged[random() % damaged.size()] = uint8_t(random());
        const fs::path a = dir / (src.filename().string() + ".damaged");
        write_file(a, damaged);
        out.push_back(a.string());
        const fs::path b = dir / (src.filename().string() + ".cut");
        write_file(
            b, std::vector<uint8_t>(bytes.begin(), bytes.begin() + long(random() % bytes.size())));
        out.push_back(b.string());
    }
    return out;
}

} // namespace

TEST(InplugSoak, AThousandStreamsLeaveNoMemoryOrFilesBehind) {
    const fs::path dir = fs::temp_directory_path() / ("inplug_soak_" + std::to_string(getpid()));
    fs::create_directories(dir);
    const std::vector<std::string> streams = soak_streams(dir);
    ASSERT_GT(streams.size(), 300u);
    inplug_library plugin;
    ASSERT_TRUE(plugin.complete()) << dlerror();

    // The plug-in's lines go to /dev/null for the run.
    std::fflush(stdout);
    const int saved_stdout = dup(1);
    const int null_fd = ::open("/dev/null", O_WRONLY);
    dup2(null_fd, 1);
    ::close(null_fd);

    const int descriptors_before = open_descriptors();
    long long resident_first = 0, resident_middle = 0;
    long long decoded_bytes = 0;
    int unended = 0;
    for (int i = 0; i < 1000; ++i) {
        const std::string &path = streams[size_t(i) % streams.size()];
        const long long bytes = plugin.decode(path.c_str(), 4096);
        if (bytes < 0) ++unended;
        decoded_bytes += std::max(bytes, 0LL);
        // The allocator may serve the first open's buffers apart from all later ones (glibc maps
        // a block of their size afresh, and after its release serves that size from the heap):
        // the level to hold is the one after the second of each of the two largest streams.
        if (i == 3) resident_first = resident_bytes();
        if (i == 499) resident_middle = resident_bytes();
    }
    const long long resident_last = resident_bytes();
    const int descriptors_after = open_descriptors();

    std::fflush(stdout);
    dup2(saved_stdout, 1);
    ::close(saved_stdout);
    fs::remove_all(dir);

    std::printf("1000 streams (%zu different), %lld bytes of PCM: resident %lld KB after the "
                "fourth, %lld KB after the 500th, %lld KB after the last; %d descriptors open "
                "before, %d after\n",
                streams.size(), decoded_bytes, resident_first / 1024, resident_middle / 1024,
                resident_last / 1024, descriptors_before, descriptors_after);
    EXPECT_EQ(unended, 0);
    EXPECT_GT(decoded_bytes, 1000LL * 4096);
    // The second half, whose streams the first half already met, must not grow the heap at all
    // (a leak of a few hundred bytes a stream shows there).
    // From the fourth stream on, the level may still rise by the code, tables and zeroed
    // records of the forms and tools that streams met later use first (transport streams, LOAS,
    // SBR, parametric stereo: the library's code and static records alone are about 1.2 MB),
    // and by the heap blocks of their larger decoder states: 1.6 MB here; a leak keeps growing,
    // which the second half's bound catches.
    if (resident_size_is_meaningful) {
        EXPECT_LT(resident_last - resident_first, 2 * 1024 * 1024);
        EXPECT_LE(resident_last - resident_middle, 64 * 1024);
    }
    EXPECT_EQ(descriptors_after, descriptors_before);
}
