// Every input in fuzz/regressions/ (each once crashed or hung the plug-in) decodes to its end
// through the built plug-in's exports, each in a child process so that one failure names its
// file and the others still run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>
#include <vector>

#include "inplug_library.h"

namespace {

namespace fs = std::filesystem;

std::vector<fs::path> regression_inputs() {
    std::vector<fs::path> out;
    for (const auto &e : fs::directory_iterator(AACPLUG_SOURCE_DIR "/fuzz/regressions"))
        if (e.is_regular_file()) out.push_back(e.path());
    std::sort(out.begin(), out.end());
    return out;
}

// Decodes one file and exits 0 when the stream ended. A frame takes at least one byte of the
// file (an ADTS header owes silence for at most four blocks), so a stream of n bytes ends within
// n / 8 + 2 calls of eight frames; the alarm ends a call that never returns.
[[noreturn]] void decode_and_exit(const fs::path &file) {
    if (!std::freopen("/dev/null", "w", stdout)) std::_Exit(3);
    alarm(20);
    inplug_library plugin;
    if (!plugin.complete()) std::_Exit(2);
    const long long calls = (long long)(fs::file_size(file) / 8 + 2);
    std::_Exit(plugin.decode(file.c_str(), calls) >= 0 ? 0 : 1);
}

} // namespace

TEST(FuzzRegressions, EveryInputDecodesToItsEnd) {
    const std::vector<fs::path> inputs = regression_inputs();
    ASSERT_FALSE(inputs.empty());
    for (const fs::path &file : inputs) {
        SCOPED_TRACE(file.filename().string());
        EXPECT_EXIT(decode_and_exit(file), testing::ExitedWithCode(0), "");
    }
}
