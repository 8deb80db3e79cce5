// The prediction history as the decoder keeps it (frames kept, derived from the output synthesis
// where temporal noise shaping leaves the spectrum alone, folded in when needed) against the full
// rule (a synthesis of its own for every long frame), frame by frame on every fixture.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "fixtures.h"
#include "tools/ltp.h"

TEST(LtpHistory, KeptFramesEqualTheFullRuleOnTheFixtures) {
    int streams = 0, frames = 0;
    for (const fixture &f : load_manifest()) {
        SCOPED_TRACE(f.file);
        auto kept = std::make_unique<decoder>(), full = std::make_unique<decoder>();
        *kept = decoder{};
        *full = decoder{};
        full->full_ltp_history = true;
        testing::internal::CaptureStdout();
        const bool opened = decoder_open(*kept, fixture_path(f.file).c_str()) == open_result::ok &&
                            decoder_open(*full, fixture_path(f.file).c_str()) == open_result::ok;
        testing::internal::GetCapturedStdout();
        ASSERT_TRUE(opened);
        int16_t a[2048], b[2048];
        for (;;) {
            const int ra = decode_frame(*kept, a);
            const int rb = decode_frame(*full, b);
            ASSERT_EQ(ra, rb);
            if (ra <= 0) break;
            ASSERT_EQ(std::memcmp(a, b, sizeof a), 0) << "output";
            for (int s = 0; s < 2; ++s) {
                ltp_fold_history(kept->scratch, kept->buffers->slot[s].ltp);
                ASSERT_EQ(std::memcmp(kept->buffers->slot[s].ltp.history,
                                      full->buffers->slot[s].ltp.history,
                                      sizeof full->buffers->slot[s].ltp.history),
                          0)
                    << "slot " << s;
            }
            ++frames;
        }
        decoder_close(*kept);
        decoder_close(*full);
        ++streams;
    }
    EXPECT_GT(streams, 60);
    EXPECT_GT(frames, 3000);
}
