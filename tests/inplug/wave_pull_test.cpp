// The host's pull: whatever the size of its calls and the length of the frames, the bytes it
// gets are the frames' delivered samples one after the other, cut frames and carried remainders
// included.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "fixtures.h"
#include "wave_pull.h"

namespace {

struct opened {
    std::unique_ptr<decoder> d = std::make_unique<decoder>();
    explicit opened(const std::string &path, int32_t frame_samples) {
        *d = decoder{};
        testing::internal::CaptureStdout();
        EXPECT_EQ(decoder_open(*d, path.c_str()), open_result::ok);
        testing::internal::GetCapturedStdout();
        // Frames of another length than the core's: a core frame, then silence, per frame
        // (the time signals hold a frame of MAX_FRAME_SAMPLES), trimmed in those frames' units.
        d->format.samples = frame_samples;
        transport_set_frame_format(d->transport, d->format);
    }
    ~opened() { decoder_close(*d); }
};

// Each frame's delivered span, as decode_frame gives it.
std::vector<int16_t> frame_by_frame(const std::string &path, int32_t frame_samples) {
    opened o(path, frame_samples);
    std::vector<int16_t> pcm;
    int16_t frame[2 * MAX_FRAME_SAMPLES];
    while (decode_frame(*o.d, frame) > 0)
        pcm.insert(pcm.end(), frame + 2 * o.d->stream.out_first,
                   frame + 2 * (o.d->stream.out_first + o.d->stream.out_count));
    return pcm;
}

} // namespace

TEST(WavePull, CallsOfAnySizeGiveTheFramesDeliveredSamples) {
    // An MP4 track whose edit list drops the first 1024 samples and ends inside a frame, and an
    // ADTS stream delivered whole.
    for (const char *file : {"mp4/none_s44_128.m4a", "none_s44_128.aac"}) {
        for (const int32_t samples : {CORE_FRAME_SAMPLES, MAX_FRAME_SAMPLES}) {
            const std::string path = fixture_path(file);
            const std::vector<int16_t> want = frame_by_frame(path, samples);
            ASSERT_FALSE(want.empty());
            // The host's calls, three core frames, and an odd number of pairs.
            for (const uint32_t call : {32768u, 12288u, 4u * 1001}) {
                SCOPED_TRACE(std::string(file) + ", " + std::to_string(samples) +
                             " samples a frame, calls of " + std::to_string(call));
                opened o(path, samples);
                auto p = std::make_unique<wave_pull>();
                reset_wave_pull(*p);
                std::vector<uint8_t> buf(call);
                std::vector<int16_t> got;
                uint32_t bytes = 0;
                int32_t ended = 0;
                for (int calls = 0; !ended && calls < 100000; ++calls) {
                    ended = pull_wave(*o.d, *p, buf.data(), call, bytes);
                    if (!ended) {
                        EXPECT_EQ(bytes, call);
                    }
                    const auto *pairs = reinterpret_cast<const int16_t *>(buf.data());
                    got.insert(got.end(), pairs, pairs + bytes / 2);
                }
                EXPECT_EQ(got, want);
            }
        }
    }
}
