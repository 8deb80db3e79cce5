// The file reader's seek, from a file and from memory: the window holds the source from the
// offset asked for, and reading on from there continues the source.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "file_reader.h"

namespace {

std::vector<uint8_t> pattern(size_t n) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = uint8_t((i * 131 + i / 251) & 0xFF);
    return v;
}

// Whether the window holds the source from its offset on.
bool window_matches(const file_reader &r, const std::vector<uint8_t> &src) {
    if (r.window_offset + r.count > src.size()) return false;
    for (size_t i = 0; i < r.count; ++i)
        if (r.window[i] != src[size_t(r.window_offset) + i]) return false;
    return true;
}

} // namespace

TEST(FileReader, SeekRefillsTheWindowFromTheOffset) {
    const std::vector<uint8_t> src = pattern(3 * READ_WINDOW_BYTES + 123);
    const std::string path = std::string(AACPLUG_BUILD_DIR) + "/file_reader_seek.bin";
    {
        std::FILE *f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(std::fwrite(src.data(), 1, src.size(), f), src.size());
        std::fclose(f);
    }
    const uint64_t offsets[] = {2 * READ_WINDOW_BYTES + 7, 5, src.size() - 10, src.size(),
                                src.size() + 1000,         0};
    for (bool from_file : {true, false}) {
        SCOPED_TRACE(from_file ? "file" : "memory");
        auto r = std::make_unique<file_reader>();
        if (from_file)
            ASSERT_TRUE(file_reader_open(*r, path.c_str()));
        else
            file_reader_open_memory(*r, src.data(), src.size());
        for (uint64_t offset : offsets) {
            SCOPED_TRACE(offset);
            ASSERT_TRUE(file_reader_seek(*r, offset));
            const uint64_t at = offset < src.size() ? offset : src.size();
            EXPECT_EQ(r->window_offset, at);
            EXPECT_EQ(r->count, std::min<uint64_t>(src.size() - at, READ_WINDOW_BYTES));
            EXPECT_TRUE(window_matches(*r, src));
            // Reading on after the seek continues the source.
            file_reader_slide(*r, r->count / 2);
            EXPECT_TRUE(window_matches(*r, src));
        }
        file_reader_close(*r);
    }
    std::remove(path.c_str());
}
