// The decoder follows the layout each frame's elements form: a new layout is decoded from the
// frame where it starts, with its new channels starting from silence; only a frame whose
// elements form no layout, or that leaves part of a program configuration's layout unfed, fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "decoder.h"
#include "synthetic_stream.h"

namespace {

constexpr int PCE = 5; // a program configuration at this point of the block

// A program configuration (LC, 44.1 kHz) with front and back pairs of the given tags and LFE
// elements of the given tags.
struct program {
    std::vector<int> front_pairs, back_pairs, lfe;
};

void put_program(bit_writer &w, const program &p) {
    w.put(ELEMENT_PCE, 3);
    w.put(0, 4), w.put(1, 2), w.put(4, 4); // tag 0, LC, 44.1 kHz
    w.put(uint32_t(p.front_pairs.size()), 4), w.put(0, 4);
    w.put(uint32_t(p.back_pairs.size()), 4), w.put(uint32_t(p.lfe.size()), 2);
    w.put(0, 3), w.put(0, 4);              // no associated data or coupling elements
    w.put(0, 1), w.put(0, 1), w.put(0, 1); // no mix-down elements or matrix index
    for (int tag : p.front_pairs) w.put(1, 1), w.put(uint32_t(tag), 4);
    for (int tag : p.back_pairs) w.put(1, 1), w.put(uint32_t(tag), 4);
    for (int tag : p.lfe) w.put(uint32_t(tag), 4);
    w.align();
    w.put(0, 8); // no comment
}

// Silent channel streams, as in synthetic_stream.h.
void put_silent_ics(bit_writer &w) {
    w.put(100, 8);
    w.put(0, 1), w.put(0, 2), w.put(0, 1), w.put(0, 6), w.put(0, 1);
    w.put(0, 1), w.put(0, 1), w.put(0, 1);
}

// An ADTS frame (channel configuration 0) whose block holds the given elements: {id, tag}, with
// id PCE for the program configuration `p`. A coupling channel element is only its id.
std::vector<uint8_t> frame(std::initializer_list<std::pair<int, int>> elements,
                           const program &p = {}) {
    bit_writer b;
    for (const auto &[id, tag] : elements) {
        if (id == PCE) {
            put_program(b, p);
            continue;
        }
        b.put(uint32_t(id), 3);
        if (id == ELEMENT_CCE) continue;
        b.put(uint32_t(tag), 4);
        if (id == ELEMENT_CPE) b.put(0, 1);
        put_silent_ics(b);
        if (id == ELEMENT_CPE) put_silent_ics(b);
    }
    b.put(ELEMENT_END, 3);
    b.align();
    bit_writer w;
    const int length = int(7 + b.bytes.size());
    w.put(0xFFF, 12), w.put(0, 1), w.put(0, 2), w.put(1, 1), w.put(1, 2), w.put(4, 4), w.put(0, 1);
    w.put(0, 3), w.put(0, 1), w.put(0, 1), w.put(0, 1), w.put(0, 1);
    w.put(uint32_t(length), 13), w.put(0x7FF, 11), w.put(0, 2);
    for (uint8_t byte : b.bytes) w.put(byte, 8);
    return w.bytes;
}

struct frame_case {
    std::vector<uint8_t> bytes;
    bool decoded;       // else concealed
    const char *layout; // the report's source layout after the frame
};

struct open_stream {
    std::unique_ptr<decoder> d = std::make_unique<decoder>();
    std::vector<uint8_t> bytes;
    explicit open_stream(const std::vector<frame_case> &cases) {
        for (const frame_case &c : cases) bytes.insert(bytes.end(), c.bytes.begin(), c.bytes.end());
        *d = decoder{};
        testing::internal::CaptureStdout();
        EXPECT_EQ(decoder_open_memory(*d, bytes.data(), bytes.size()), open_result::ok);
        testing::internal::GetCapturedStdout();
    }
    ~open_stream() { decoder_close(*d); }
};

void expect_frames(const std::vector<frame_case> &cases) {
    open_stream s(cases);
    int16_t pcm[2 * MAX_FRAME_SAMPLES];
    uint32_t decoded = 0, concealed = 0;
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        testing::internal::CaptureStdout();
        const int r = decode_frame(*s.d, pcm);
        testing::internal::GetCapturedStdout();
        ASSERT_EQ(r, 1);
        (cases[i].decoded ? decoded : concealed) += 1;
        EXPECT_EQ(s.d->report.blocks_decoded, decoded);
        EXPECT_EQ(s.d->report.blocks_concealed, concealed);
        EXPECT_STREQ(s.d->report.source_layout, cases[i].layout);
    }
}

const int SCE = ELEMENT_SCE, CPE = ELEMENT_CPE, LFE = ELEMENT_LFE, CCE = ELEMENT_CCE;

} // namespace

TEST(LayoutChange, EachFrameInTheLayoutOfItsElements) {
    const char *five_one = "5.1, mixed down to stereo";
    expect_frames({
        {frame({{CPE, 0}}), true, "stereo"},
        {frame({{SCE, 0}}), true, "mono"},
        {frame({{SCE, 0}, {CPE, 0}, {CPE, 1}, {LFE, 0}}), true, five_one},
        {frame({{SCE, 0}, {SCE, 1}, {SCE, 2}}), false, five_one}, // no layout
        {frame({{CPE, 0}, {CPE, 1}, {CPE, 2}, {CPE, 3}}), false, five_one},
        {frame({{SCE, 0}, {CCE, 0}}), false, five_one}, // not supported
        {frame({}), true, five_one},                    // silence, no layout of its own
        {frame({{SCE, 0}, {CPE, 0}}), true, "3.0, mixed down to stereo"},
        {frame({{SCE, 0}, {SCE, 1}}), true, "stereo"},
    });
}

TEST(LayoutChange, ProgramConfigurationInsideTheFrames) {
    const program quad_lfe{{0}, {1}, {2}}, front_pair{{0}, {}, {}};
    const char *four_one = "4.1 (2/0/2), mixed down to stereo";
    expect_frames({
        {frame({{PCE, 0}, {CPE, 0}, {CPE, 1}, {LFE, 2}}, quad_lfe), true, four_one},
        {frame({{LFE, 2}, {CPE, 1}, {CPE, 0}}), true, four_one},  // found by id and tag
        {frame({{CPE, 0}, {CPE, 1}}), false, four_one},           // the LFE is not fed
        {frame({{CPE, 0}, {CPE, 1}, {SCE, 2}}), false, four_one}, // no such element
        // A program configuration that changes the layout after channels were read.
        {frame({{CPE, 0}, {PCE, 0}, {CPE, 0}}, front_pair), false, four_one},
        // That program configuration itself was accepted.
        {frame({{CPE, 0}}), true, "stereo"},
    });
}

// A channel that was in the last frame's layout at the same position carries its overlap on; one
// that is new to the layout starts from silence. (The spectra are silent: what the output holds
// comes from the overlap alone.)
TEST(LayoutChange, NewChannelsStartFromSilence) {
    const std::vector<frame_case> cases = {
        {frame({{CPE, 0}}), true, "stereo"},
        {frame({{CPE, 0}}), true, "stereo"},
        {frame({{SCE, 0}}), true, "mono"}, // front left before, front centre now
        {frame({{SCE, 0}}), true, "mono"},
    };
    open_stream s(cases);
    const bool carried[] = {false, true, false, true};
    int16_t pcm[2 * MAX_FRAME_SAMPLES] = {};
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        slot_buffers &left = s.d->buffers->slot[0];
        for (float &v : left.overlap_buf) v = 1000.0f;
        testing::internal::CaptureStdout();
        ASSERT_EQ(decode_frame(*s.d, pcm), 1);
        testing::internal::GetCapturedStdout();
        int peak = 0;
        for (int16_t v : pcm) peak = std::max(peak, std::abs(int(v)));
        EXPECT_EQ(peak > 0, carried[i]) << "peak " << peak;
    }
}
