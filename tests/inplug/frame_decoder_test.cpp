// Framing of the three stream forms: which blocks are delivered at the end of a file, both ADTS
// layouts, tags and junk, damaged frames and resynchronisation.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "decoder.h"
#include "synthetic_stream.h"

namespace {

// Decodes a stream from memory; answers the number of frames delivered, or -1 when the open
// is refused.
int count_frames(const std::vector<uint8_t> &bytes) {
    auto d = std::make_unique<decoder>();
    *d = decoder{};
    testing::internal::CaptureStdout();
    const open_result r = decoder_open_memory(*d, bytes.data(), bytes.size());
    testing::internal::GetCapturedStdout();
    if (r != open_result::ok) return -1;
    int16_t frame[2 * MAX_FRAME_SAMPLES];
    int frames = 0;
    while (decode_frame(*d, frame) > 0 && frames < 100000) ++frames;
    decoder_close(*d);
    return frames;
}

std::vector<uint8_t> concat(std::vector<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> out;
    for (auto &p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

std::vector<uint8_t> junk(size_t n) {
    std::vector<uint8_t> out(n);
    uint32_t s = 12345;
    for (auto &b : out) b = uint8_t((s = s * 1103515245u + 12345u) >> 24);
    return out;
}

} // namespace

TEST(FrameDecoder, RawBlocksUpToTheEndAreDelivered) {
    EXPECT_EQ(count_frames(silent_raw(2, 2)), 2);
    EXPECT_EQ(count_frames(silent_raw(7, 1)), 7);
    auto odd = silent_raw(3, 2);
    odd.push_back(0); // an odd last byte
    EXPECT_EQ(count_frames(odd), 3);
    auto cut = silent_raw(3, 2);
    cut.pop_back(); // the last block runs past the end of the file
    EXPECT_EQ(count_frames(cut), 2);
}

TEST(FrameDecoder, AdtsLayoutsAndForms) {
    EXPECT_EQ(count_frames(silent_adts(5, 2)), 5);
    EXPECT_EQ(count_frames(silent_adts(5, 2, 4, true)), 5);
    EXPECT_EQ(count_frames(silent_adts(1, 1, 4, true)), 1);
    EXPECT_EQ(count_frames(silent_adts(40, 1, 11)), 40);
}

TEST(FrameDecoder, TagsAndJunkAroundTheStream) {
    std::vector<uint8_t> id3 = {'I', 'D', '3', 4, 0, 0, 0, 0, 1, 0}; // 128-byte body
    id3.resize(10 + 128, 0);
    EXPECT_EQ(count_frames(concat({id3, silent_adts(6, 2)})), 6);
    EXPECT_EQ(count_frames(concat({junk(300), silent_adts(6, 2)})), 6);
    std::vector<uint8_t> tag(128, 0);
    tag[0] = 'T', tag[1] = 'A', tag[2] = 'G';
    EXPECT_EQ(count_frames(concat({silent_adts(6, 2), tag})), 6);
    auto cut = silent_adts(6, 2);
    cut.resize(cut.size() - 3);
    EXPECT_EQ(count_frames(cut), 5);
}

TEST(FrameDecoder, DamageKeepsTheTiming) {
    const auto frame = silent_adts(1, 2);
    // A broken sync word: that frame becomes silence, the rest decode.
    auto broken = silent_adts(10, 2);
    broken[4 * frame.size()] = 0x12;
    EXPECT_EQ(count_frames(broken), 10);
    // Junk between frames belongs to no frame.
    EXPECT_EQ(count_frames(concat({silent_adts(4, 2), junk(999), silent_adts(4, 2)})), 8);
    // A frame whose block cannot be decoded (a coupling channel element) becomes silence.
    auto bad_block = silent_adts(5, 2);
    bad_block[2 * frame.size() + 7] = 0x40; // element id 2
    EXPECT_EQ(count_frames(bad_block), 5);
}

TEST(FrameDecoder, DegenerateInputs) {
    // Fewer bytes than the smallest block: refused at open.
    EXPECT_EQ(count_frames({}), -1);
    EXPECT_EQ(count_frames({0xFF, 0xF1, 0x50}), -1);
    EXPECT_EQ(count_frames({0xFF, 0xF1, 0x50, 0x80, 0x01}), 0);
    EXPECT_EQ(count_frames(junk(5000)), 0);
    EXPECT_EQ(count_frames({'A', 'D', 'I', 'F'}), 0);
}
