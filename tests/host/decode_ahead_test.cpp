// Decoding ahead on a thread of its own: every call's PCM handed out once, in order, up to the
// last call; a consumer that stops early ends the decoding without waiting for the stream.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>

#include "host/decode_ahead.h"

namespace {

// A stand-in input plug-in: call k delivers k % 5 * 4096 bytes of the byte k, the 40th is last.
std::atomic<int> calls{0};

int32_t HT_CALL fake_get_wave_image(void *dest, uint32_t *bytes_out) {
    const int k = calls++;
    const uint32_t bytes = uint32_t(k % 5) * 4096;
    std::memset(dest, k & 0xff, bytes);
    *bytes_out = bytes;
    return k == 39 ? 1 : 0;
}

input_plugin fake_plugin() {
    input_plugin in;
    in.get_wave_image = fake_get_wave_image;
    return in;
}

TEST(DecodeAhead, HandsOutEveryCallInOrder) {
    calls = 0;
    input_plugin in = fake_plugin();
    decode_ahead pcm(in);
    const uint8_t *data;
    uint32_t bytes;
    int k = 0;
    while (pcm.next(data, bytes)) {
        ASSERT_EQ(bytes, uint32_t(k % 5) * 4096) << k;
        for (uint32_t i = 0; i < bytes; ++i) ASSERT_EQ(data[i], k & 0xff) << k;
        ++k;
    }
    EXPECT_EQ(k, 40);
    EXPECT_FALSE(pcm.next(data, bytes));
}

TEST(DecodeAhead, StopsWhenTheConsumerDoes) {
    calls = 0;
    input_plugin in = fake_plugin();
    {
        decode_ahead pcm(in);
        const uint8_t *data;
        uint32_t bytes;
        ASSERT_TRUE(pcm.next(data, bytes));
    }
    // At most the slots ahead were decoded, not the whole stream.
    EXPECT_LT(calls.load(), 40);
}

} // namespace
