/*
 * Checks the step from one frame's coefficients to 1024 output samples: inverse transform, window,
 * and overlap-add with the half saved from the frame before. The overlap buffer carries the state
 * between frames; a call reads it and then replaces its first 1024 values, so frames must run in
 * order and tests copy the old contents first. Shapes hold the current frame's window shape at 0
 * and the previous frame's at 1. The tests rebuild a signal from its own forward transform,
 * compare single frames with windows applied by hand, and match the vector levels to the plain
 * form bit for bit.
 */
#include "filterbank/float_rules.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include "filterbank/imdct.h"
#include "filterbank/synthesis.h"
#include "filterbank/windows.h"
#include "reference_transforms.h"
#include "syntax/window_info.h"
#include "vector_levels.h"

namespace {

// The transforms' work areas, as a decoder owns them.
transform_scratch scratch;

// Encoder side of one frame: the 2048-sample block windowed and transformed as the sequence says.
std::vector<float> analyse(const float *block, int seq, const uint8_t shapes[2]) {
    // Works on a copy, since the transform runs in place and neighbouring frames share half of the
    // signal.
    std::vector<float> buf(block, block + 2048);
    if (seq != EIGHT_SHORT_SEQUENCE) {
        forward_window_transform(scratch, buf.data(), seq, shapes);
        buf.resize(1024);
        return buf;
    }
    const window_tables &t = get_window_tables();
    std::vector<float> coefs(1024);
    for (int w = 0; w < 8; ++w) {
        // The first window rises with the previous frame's shape, to mirror the slope that frame
        // ended on; aliasing cancels only between matching slopes. The later windows meet
        // neighbours of their own frame.
        const float *left = t.short_half[w == 0 ? shapes[1] : shapes[0]];
        const float *right = t.short_half[shapes[0]];
        float z[256];
        // Window w covers block samples 448 + 128 w to 703 + 128 w, so the last one ends at 1599.
        // The falling half is the rising table read backwards.
        for (int i = 0; i < 128; ++i) z[i] = block[448 + 128 * w + i] * left[i];
        for (int i = 0; i < 128; ++i) z[128 + i] = block[576 + 128 * w + i] * right[127 - i];
        mdct(scratch, z, 256);
        // The upper 128 values are the negated mirror of the lower ones and carry nothing new.
        std::copy(z, z + 128, coefs.begin() + 128 * w);
    }
    return coefs;
}

// Sequences and shapes run in parallel, one entry per frame, and must have equal lengths. The name
// becomes part of the test's name, so it may hold only letters, digits and underscores.
struct sequence_case {
    const char *name;
    std::vector<int> sequences;
    std::vector<uint8_t> shapes;
};

class Reconstruction : public ::testing::TestWithParam<sequence_case> {};

// Frames of half-overlapping blocks analysed and synthesised in order give the signal back: frame
// f outputs samples 1024 f .. 1024 f + 1023 once frame f - 1 has supplied its overlap. The bound is
// five parts in a million of the amplitude: float rounding, no aliasing left.
TEST_P(Reconstruction, ReproducesSignal) {
    const sequence_case &c = GetParam();
    const int frames = static_cast<int>(c.sequences.size());
    // A block is two frames long, so the last one needs 1024 samples past its own start: five
    // frames take 6144.
    const std::vector<float> signal = fbtest::random_floats(1024 * (frames + 1), 77, 20000.0f);
    std::vector<float> overlap(2048, 0.0f), out(1024);
    for (int f = 0; f < frames; ++f) {
        // Frame 0 has no predecessor and takes its own shape for both halves.
        const uint8_t shapes[2] = {c.shapes[f], c.shapes[f == 0 ? 0 : f - 1]};
        const std::vector<float> coefs = analyse(&signal[1024 * f], c.sequences[f], shapes);
        synthesize_frame(scratch, c.sequences[f], shapes, coefs.data(), overlap.data(), out.data());
        // The first output was added to an empty overlap, so its aliasing is still there and it
        // cannot match the signal.
        if (f == 0) continue;
        for (int i = 0; i < 1024; ++i)
            ASSERT_NEAR(out[i], signal[1024 * f + i], 0.1f) << "frame " << f << " sample " << i;
    }
}

// In the lists of sequences a start frame (1) leads into the short frames (2) and a stop frame (3)
// leads out, so that long and short slopes always meet their like.
INSTANTIATE_TEST_SUITE_P(
    Sequences, Reconstruction,
    ::testing::Values(sequence_case{"OnlyLongSine", {0, 0, 0}, {0, 0, 0}},
                      sequence_case{"OnlyLongKbd", {0, 0, 0}, {1, 1, 1}},
                      sequence_case{"OnlyLongShapeChanges", {0, 0, 0, 0, 0}, {0, 1, 1, 0, 1}},
                      sequence_case{"StartShortStop", {0, 1, 2, 3, 0}, {0, 0, 0, 0, 0}},
                      sequence_case{
                          "StartShortsStopMixedShapes", {0, 1, 2, 2, 3, 0}, {1, 0, 1, 0, 1, 1}}),
    [](const auto &info) { return std::string(info.param.name); });

// Expected frame of eight short windows: each window's IMDCT, windowed, placed at 448 + 128 w.
std::vector<double> short_frame(const std::vector<float> &coefs, const uint8_t shapes[2]) {
    // Uses the direct sum in double instead of the fast transform, so the expected frame does not
    // depend on the code under test except for its window tables.
    const window_tables &t = get_window_tables();
    std::vector<double> frame(2048, 0.0);
    for (int w = 0; w < 8; ++w) {
        const std::vector<double> y = fbtest::direct_imdct(
            std::vector<double>(coefs.begin() + 128 * w, coefs.begin() + 128 * w + 128), 256);
        const float *left = t.short_half[w == 0 ? shapes[1] : shapes[0]];
        const float *right = t.short_half[shapes[0]];
        // Adds rather than assigns because neighbouring windows share 128 samples: 576 .. 703 take
        // the falling half of window 0 and the rising half of window 1.
        for (int i = 0; i < 128; ++i) frame[448 + 128 * w + i] += y[i] * left[i];
        for (int i = 0; i < 128; ++i) frame[576 + 128 * w + i] += y[128 + i] * right[127 - i];
    }
    return frame;
}

TEST(EightShort, WindowsCoverSamples448To1599) {
    const uint8_t shapes[2] = {1, 0};
    const std::vector<float> coefs = fbtest::random_floats(1024, 8, 100.0f);
    // Overlap from a long-start frame: non-zero up to 575, zero from there.
    std::vector<float> overlap = fbtest::random_floats(2048, 9);
    std::fill(overlap.begin() + 576, overlap.end(), 0.0f);
    const std::vector<float> before = overlap;
    std::vector<float> out(1024);
    synthesize_frame(scratch, EIGHT_SHORT_SEQUENCE, shapes, coefs.data(), overlap.data(),
                     out.data());

    const std::vector<double> frame = short_frame(coefs, shapes);
    // No short window reaches the first 448 samples, so the old overlap must pass through
    // unchanged, to the bit value.
    for (int i = 0; i < 448; ++i) ASSERT_EQ(out[i], before[i]) << i;
    for (int i = 448; i < 1024; ++i) ASSERT_NEAR(out[i], before[i] + frame[i], 1e-4) << i;
    // Frame samples 1024 .. 1599 are the part left for the next frame; past them the new overlap
    // must be cleared, or stale values would leak into that frame.
    for (int i = 0; i < 576; ++i) ASSERT_NEAR(overlap[i], frame[1024 + i], 1e-4) << i;
    for (int i = 576; i < 1024; ++i) ASSERT_EQ(overlap[i], 0.0f) << i;
}

TEST(LongStart, SavesOverlapOfOnesShortSlopeAndZeros) {
    const uint8_t shapes[2] = {0, 1};
    const std::vector<float> coefs = fbtest::random_floats(1024, 12, 100.0f);
    std::vector<float> y(2048);
    std::copy(coefs.begin(), coefs.end(), y.begin());
    imdct(scratch, y.data(), 2048);

    // The sevens mark the upper 1024 values, which the call must leave as they were.
    std::vector<float> overlap(2048, 7.0f), out(1024);
    synthesize_frame(scratch, LONG_START_SEQUENCE, shapes, coefs.data(), overlap.data(),
                     out.data());
    const float *slope = get_window_tables().short_half[0];
    for (int j = 0; j < 448; ++j) ASSERT_EQ(overlap[j], y[1024 + j]) << j;
    // The slope falls, so its table is read backwards: j = 448 takes entry 127 and j = 575 entry
    // 0. It follows the current shape, 0, not the previous one.
    for (int j = 448; j < 576; ++j) ASSERT_EQ(overlap[j], y[1024 + j] * slope[575 - j]) << j;
    for (int j = 576; j < 1024; ++j) ASSERT_EQ(overlap[j], 0.0f) << j;
    for (int j = 1024; j < 2048; ++j) ASSERT_EQ(overlap[j], 7.0f) << j;
}

// Zero coefficients over an overlap of ones: only the samples that take the overlap are non-zero.
TEST(LongSequences, OverlapReachesOnlyItsSpan) {
    const uint8_t shapes[2] = {0, 0};
    const std::vector<float> zeros(1024, 0.0f);
    // A stop frame follows short windows, whose overlap ends at 575, so it adds only the first 576
    // values. The ones placed beyond that must not appear in the output.
    for (auto [seq, span] : {std::pair{ONLY_LONG_SEQUENCE, 1024},
                             {LONG_START_SEQUENCE, 1024},
                             {LONG_STOP_SEQUENCE, 576}}) {
        std::vector<float> overlap(2048, 1.0f), out(1024, -1.0f);
        synthesize_frame(scratch, seq, shapes, zeros.data(), overlap.data(), out.data());
        for (int i = 0; i < 1024; ++i) ASSERT_EQ(out[i], i < span ? 1.0f : 0.0f) << seq << " " << i;
        for (int i = 0; i < 1024; ++i) ASSERT_EQ(overlap[i], 0.0f) << seq << " " << i;
    }
}

TEST(LongSequences, WindowedFirstHalfIsOutputBeforeOverlap) {
    const uint8_t shapes[2] = {1, 0};
    const std::vector<float> coefs = fbtest::random_floats(1024, 31, 100.0f);
    for (int seq : {ONLY_LONG_SEQUENCE, LONG_START_SEQUENCE, LONG_STOP_SEQUENCE}) {
        std::vector<float> y(2048);
        std::copy(coefs.begin(), coefs.end(), y.begin());
        imdct(scratch, y.data(), 2048);
        const window_tables &t = get_window_tables();
        // The rising half follows the previous shape, shapes[1] = 0. The current shape differs, so
        // picking the wrong one would show.
        const float *left = seq == LONG_STOP_SEQUENCE ? t.transition_half[0] : t.long_half[0];

        std::vector<float> overlap = fbtest::random_floats(2048, 32);
        const std::vector<float> before = overlap;
        std::vector<float> out(1024), first(1024);
        // The optional last argument receives the windowed first half before the old overlap is
        // added.
        synthesize_frame(scratch, seq, shapes, coefs.data(), overlap.data(), out.data(),
                         first.data());
        const int span = seq == LONG_STOP_SEQUENCE ? 576 : 1024;
        for (int i = 0; i < 1024; ++i) {
            // Exact equality holds because both sides do the same single float multiplication on
            // the same transform output.
            ASSERT_EQ(first[i], y[i] * left[i]) << seq << " " << i;
            ASSERT_EQ(out[i], i < span ? first[i] + before[i] : first[i]) << seq << " " << i;
        }
    }
    // Eight short frames leave it alone.
    std::vector<float> overlap(2048, 0.0f), out(1024), first(1024, 3.0f);
    synthesize_frame(scratch, EIGHT_SHORT_SEQUENCE, shapes, coefs.data(), overlap.data(),
                     out.data(), first.data());
    EXPECT_TRUE(std::all_of(first.begin(), first.end(), [](float v) { return v == 3.0f; }));
}

// The floats' bits, so zeros of the two signs differ.
std::vector<uint32_t> bits(const std::vector<float> &v) {
    std::vector<uint32_t> b(v.size());
    std::transform(v.begin(), v.end(), b.begin(),
                   [](float f) { return std::bit_cast<uint32_t>(f); });
    return b;
}

// One frame to run at a level; keep_first says whether a buffer for the windowed first half is
// passed or null.
struct level_case {
    int sequence;
    uint8_t shapes[2];
    bool keep_first;
    float scale; // of the coefficients; 0 leaves signed zeros to the window step
};

class SynthesisLevel : public VectorLevelTest {};

// The forms of every level give exactly the bits of the plain form (whose transforms are the
// plain ones): output, new overlap and windowed first half.
TEST_P(SynthesisLevel, FormsEqualPlainForm) {
    const level_case cases[] = {
        {ONLY_LONG_SEQUENCE, {1, 0}, false, 1000.0f},
        {ONLY_LONG_SEQUENCE, {0, 1}, true, 1000.0f},
        // Both halves of one shape: the AVX2 long step takes its falling half from the rising one.
        {ONLY_LONG_SEQUENCE, {1, 1}, false, 1000.0f},
        {ONLY_LONG_SEQUENCE, {0, 0}, true, 1000.0f},
        {LONG_START_SEQUENCE, {1, 1}, false, 1000.0f},
        {LONG_START_SEQUENCE, {0, 1}, false, 1000.0f},
        {LONG_STOP_SEQUENCE, {0, 1}, false, 1000.0f},
        {LONG_STOP_SEQUENCE, {1, 0}, true, 1000.0f},
        {EIGHT_SHORT_SEQUENCE, {1, 0}, false, 1000.0f},
        {ONLY_LONG_SEQUENCE, {0, 0}, true, 0.0f},
        {LONG_STOP_SEQUENCE, {1, 1}, false, 0.0f},
    };
    const synthesis_forms &forms = synthesis_forms_at(level());
    ASSERT_EQ(forms.level, level());
    unsigned seed = 50;
    for (const level_case &c : cases) {
        std::vector<float> coefs = fbtest::random_floats(1024, ++seed, 1.0f);
        // A scale of 0 turns the random coefficients into zeros that keep their signs.
        for (float &f : coefs) f *= c.scale;
        std::vector<float> start = fbtest::random_floats(2048, ++seed, 100.0f);
        // Every fifth value becomes a zero, positive at even indices and negative at odd ones: 0
        // gives +0, 5 gives -0. Sums such as -0 + -0 and -0 + +0 differ only in sign, which the
        // bit comparison sees.
        for (size_t i = 0; i < start.size(); i += 5) start[i] = i % 2 ? -0.0f : 0.0f;
        std::vector<float> overlap = start, out(1024), first(1024);
        synthesis_forms_at(vector_level::plain)
            .frame(scratch, c.sequence, c.shapes, coefs.data(), overlap.data(), out.data(),
                   c.keep_first ? first.data() : nullptr);
        // Starts from the same overlap as the plain run, which has already replaced its own copy.
        std::vector<float> o = start, r(1024), f(1024);
        forms.frame(scratch, c.sequence, c.shapes, coefs.data(), o.data(), r.data(),
                    c.keep_first ? f.data() : nullptr);
        ASSERT_EQ(bits(r), bits(out)) << "sequence " << c.sequence;
        // Compares the whole buffer of 2048, so a stray write past the new overlap is caught too.
        ASSERT_EQ(bits(o), bits(overlap)) << "sequence " << c.sequence;
        // Without keep_first both vectors stay at their initial zeros and this compares equal.
        ASSERT_EQ(bits(f), bits(first)) << "sequence " << c.sequence;
    }
}

INSTANTIATE_VECTOR_LEVELS(SynthesisLevel);

} // namespace
