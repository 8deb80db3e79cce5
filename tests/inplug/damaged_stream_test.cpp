// Damaged, truncated, tagged and hostile variants of real streams: no crash, every intact frame
// before the damage as before, the frames after it back in step, and about the same length.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>

#include "fixtures.h"

namespace {

// Decoded frames of a stream held in memory (1024 stereo pairs each).
std::vector<std::vector<int16_t>> decode_frames(const std::vector<uint8_t> &bytes) {
    auto d = std::make_unique<decoder>();
    *d = decoder{};
    std::vector<std::vector<int16_t>> frames;
    testing::internal::CaptureStdout();
    if (decoder_open_memory(*d, bytes.data(), bytes.size()) == open_result::ok) {
        std::vector<int16_t> frame(2048);
        while (frames.size() < 100000 && decode_frame(*d, frame.data()) > 0)
            frames.push_back(frame);
        decoder_close(*d);
    }
    testing::internal::GetCapturedStdout();
    return frames;
}

// Start offsets of the ADTS frames of an intact stream.
std::vector<size_t> adts_frame_starts(const std::vector<uint8_t> &b) {
    std::vector<size_t> starts;
    for (size_t p = 0; p + 7 <= b.size();) {
        starts.push_back(p);
        const size_t len = ((b[p + 3] & 3u) << 11) | (size_t(b[p + 4]) << 3) | (b[p + 5] >> 5);
        if (len < 7) break;
        p += len;
    }
    return starts;
}

struct damage_case {
    const char *name;
    std::vector<uint8_t> bytes;
    int first_bad; // first frame the damage may touch
    int last_bad;  // last frame it may touch, in the intact stream's numbering
    int shift;     // frames the damaged stream's output is behind (+) the intact one after it
};

void expect_recovers(const damage_case &c, const std::vector<std::vector<int16_t>> &intact) {
    SCOPED_TRACE(c.name);
    const auto got = decode_frames(c.bytes);
    const int n_intact = int(intact.size());
    EXPECT_NEAR(double(got.size()), double(n_intact - c.shift), 3.0);
    for (int f = 0; f < c.first_bad && f < int(got.size()); ++f)
        ASSERT_EQ(got[size_t(f)], intact[size_t(f)]) << "frame " << f << " before the damage";
    // Two frames after the damage the overlap of the gap has passed.
    int matched = 0, compared = 0;
    for (int f = c.last_bad + 3; f < n_intact; ++f) {
        const int g = f - c.shift;
        if (g < 0 || g >= int(got.size())) continue;
        ++compared;
        matched += got[size_t(g)] == intact[size_t(f)];
    }
    EXPECT_EQ(matched, compared) << "frames after the damage that match";
}

// Streams without noise substitution, whose random noise would tell runs apart.
const char *const streams[] = {"none_s44_128.aac", "ms_s44_128.aac", "is_s44_48.aac",
                               "tns_m44_128.aac"};

} // namespace

TEST(DamagedStreams, RecoverAfterTheDamage) {
    for (const char *name : streams) {
        SCOPED_TRACE(name);
        const std::vector<uint8_t> clean = read_file_bytes(fixture_path(name));
        ASSERT_FALSE(clean.empty());
        const auto intact = decode_frames(clean);
        const std::vector<size_t> starts = adts_frame_starts(clean);
        ASSERT_EQ(intact.size(), starts.size());
        const int n = int(starts.size());
        std::vector<damage_case> cases;

        for (int cut : {n / 3, n / 2, n - 1}) { // truncated inside a frame
            const size_t end =
                size_t(cut) + 1 < starts.size() ? starts[size_t(cut) + 1] : clean.size();
            const size_t at = starts[size_t(cut)] + (end - starts[size_t(cut)]) / 2;
            std::vector<uint8_t> b(clean.begin(), clean.begin() + long(at));
            const auto got = decode_frames(b);
            ASSERT_EQ(int(got.size()), cut) << "every complete frame before the cut";
            for (int f = 0; f < cut; ++f) ASSERT_EQ(got[size_t(f)], intact[size_t(f)]) << f;
        }
        {
            std::mt19937 rng(11);
            std::vector<uint8_t> b = clean;
            const size_t from = starts[size_t(n / 2)], to = starts[size_t(n / 2 + 2)];
            for (int i = 0; i < 12; ++i)
                b[from + rng() % (to - from)] ^= uint8_t(1u << (rng() % 8));
            cases.push_back({"bit flips", b, n / 2, n / 2 + 2, 0});
        }
        {
            std::vector<uint8_t> b = clean;
            b[starts[size_t(n / 3)]] = 0x00; // a sync word broken
            cases.push_back({"broken sync", b, n / 3, n / 3, 0});
            std::vector<uint8_t> l = clean;
            l[starts[size_t(n / 3)] + 4] ^= 0x40; // a frame length broken
            cases.push_back({"broken length", l, n / 3, n / 3 + 1, 0});
        }
        {
            std::vector<uint8_t> junk(777);
            std::mt19937 rng(5);
            for (auto &j : junk) j = uint8_t(rng());
            std::vector<uint8_t> b(clean.begin(), clean.begin() + long(starts[size_t(n / 2)]));
            b.insert(b.end(), junk.begin(), junk.end());
            b.insert(b.end(), clean.begin() + long(starts[size_t(n / 2)]), clean.end());
            cases.push_back({"junk inserted", b, n / 2, n / 2, 0});
            // Made whole and filled, not grown: GCC 12 misreads a copy followed by an insert
            // as a write past the copy.
            std::vector<uint8_t> front(junk.size() + clean.size());
            std::copy(clean.begin(), clean.end(),
                      std::copy(junk.begin(), junk.end(), front.begin()));
            cases.push_back({"junk before", front, 0, 0, 0});
        }
        {
            // Bytes from the middle of one frame to the middle of a later one removed.
            const size_t from = starts[size_t(n / 3)] + 50, to = starts[size_t(n / 3 + 4)] + 30;
            std::vector<uint8_t> b(clean.begin(), clean.begin() + long(from));
            b.insert(b.end(), clean.begin() + long(to), clean.end());
            cases.push_back({"range removed", b, n / 3, n / 3 + 4, 4});
        }
        {
            std::vector<uint8_t> b = {'I', 'D', '3', 3, 0, 0, 0, 0, 2, 0};
            b.resize(10 + 256, 0x55);
            b.insert(b.end(), clean.begin(), clean.end());
            std::vector<uint8_t> tail = {'T', 'A', 'G'};
            tail.resize(128, 0x20);
            b.insert(b.end(), tail.begin(), tail.end());
            cases.push_back({"ID3v2 and ID3v1 tags", b, n, n, 0});
        }
        for (const damage_case &c : cases) expect_recovers(c, intact);
    }
}

TEST(DamagedStreams, HostileInputsEndQuietly) {
    std::mt19937 rng(3);
    std::vector<uint8_t> noise(20000);
    for (auto &b : noise) b = uint8_t(rng());
    EXPECT_LE(decode_frames(noise).size(), 20u);
    EXPECT_TRUE(decode_frames({}).empty());
    EXPECT_TRUE(decode_frames({0xFF, 0xF1, 0x50, 0x80, 0x02}).empty());
    // A valid header whose frames hold nothing but sync words and ones.
    std::vector<uint8_t> ones(5000, 0xFF);
    EXPECT_LE(decode_frames(ones).size(), 5000u / 7u);
}

// Main prediction adapts from every frame it decoded: after a lost frame its predictors start
// afresh, so the rest decodes as the same frames do when the stream starts after the loss.
TEST(DamagedStreams, MainPredictorsStartAfreshAfterALostFrame) {
    const std::vector<uint8_t> clean = read_file_bytes(fixture_path("main_s44_96.aac"));
    ASSERT_FALSE(clean.empty());
    const auto intact = decode_frames(clean);
    const std::vector<size_t> starts = adts_frame_starts(clean);
    ASSERT_EQ(intact.size(), starts.size());
    const int k = int(starts.size()) / 2;
    ASSERT_EQ(clean[starts[size_t(k)] + 1] & 1, 1); // no CRC: the block follows the 7 bytes
    const std::vector<uint8_t> rest(clean.begin() + long(starts[size_t(k) + 1]), clean.end());
    const auto fresh = decode_frames(rest);
    ASSERT_EQ(fresh.size(), intact.size() - size_t(k) - 1);
    // The later frames do depend on the predictors' past.
    int differ = 0;
    for (size_t j = 2; j < fresh.size(); ++j) differ += fresh[j] != intact[size_t(k) + 1 + j];
    ASSERT_GT(differ, 0);

    std::vector<uint8_t> sync = clean;
    sync[starts[size_t(k)]] = 0x00; // its sync word broken: the frame is skipped
    std::vector<uint8_t> element = clean;
    // The block's first element a coupling channel element, which is not decoded.
    element[starts[size_t(k)] + 7] = uint8_t((element[starts[size_t(k)] + 7] & 0x1F) | 0x40);
    for (const auto &[name, bytes] :
         {std::pair{"broken sync", sync}, {"undecodable block", element}}) {
        SCOPED_TRACE(name);
        const auto got = decode_frames(bytes);
        ASSERT_EQ(got.size(), intact.size());
        for (int f = 0; f < k; ++f) ASSERT_EQ(got[size_t(f)], intact[size_t(f)]) << "frame " << f;
        EXPECT_EQ(got[size_t(k)], std::vector<int16_t>(2048, 0)) << "the lost frame is silence";
        // From the second frame on: the first one's rising half is windowed with the shape of
        // the last frame before the gap, not with an opened stream's.
        for (size_t j = 1; j < fresh.size(); ++j)
            ASSERT_EQ(got[size_t(k) + 1 + j], fresh[j]) << "frame " << size_t(k) + 1 + j;
    }
}
