// Whole-file checksums of our own decodes of every fixture, recorded before the decoder was
// optimised: every later change to the decoder must leave its output bit-identical.
// AACPLUG_WRITE_CHECKSUMS=1 rewrites the record instead of checking it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>

#include "fixtures.h"

namespace {

uint64_t fnv1a(const std::vector<int16_t> &pcm) {
    uint64_t h = 1469598103934665603ull;
    const auto *p = reinterpret_cast<const uint8_t *>(pcm.data());
    for (size_t i = 0; i < pcm.size() * sizeof(int16_t); ++i) h = (h ^ p[i]) * 1099511628211ull;
    return h;
}

const std::string record_path = fixture_path("decode_checksums.tsv");

} // namespace

TEST(DecodeChecksums, OutputIsBitIdenticalToTheRecord) {
    std::map<std::string, std::string> record;
    {
        std::ifstream in(record_path);
        std::string name, sum;
        while (in >> name >> sum) record[name] = sum;
    }
    const bool write = std::getenv("AACPLUG_WRITE_CHECKSUMS") != nullptr;
    std::ofstream out;
    if (write) out.open(record_path);
    for (const fixture &f : load_manifest()) {
        testing::internal::CaptureStdout();
        const decoded_stream d = decode_file(fixture_path(f.file));
        testing::internal::GetCapturedStdout();
        char sum[17];
        std::snprintf(sum, sizeof sum, "%016llx", static_cast<unsigned long long>(fnv1a(d.pcm)));
        if (write) {
            out << f.file << "\t" << sum << "\n";
            continue;
        }
        ASSERT_TRUE(record.count(f.file)) << f.file << " has no recorded checksum";
        EXPECT_EQ(record[f.file], sum) << f.file;
    }
}
