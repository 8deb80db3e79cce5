// The PCM feed against an encoder stand-in that pulls requests of planned sizes through the
// input callback and keeps what it receives.
#include "outplug/pcm_feed.h"

#include <cstring>
#include <gtest/gtest.h>
#include <random>
#include <vector>

namespace {

struct fake_encoder {
    std::vector<uint32_t> plan; // request sizes, used in turn
    size_t next = 0;
    std::vector<std::vector<uint8_t>> requests; // every request served, as received
    int calls = 0;
    int end_answers = 0;  // times the callback answered 1
    int fail_at_call = 0; // processFrame answers non-zero on this call (0: never)
    bool stall = false;   // processFrame answers 0 without asking for input
    bool ignore_end = false;
};
fake_encoder enc;

int32_t MPGE_CALL fake_process_frame() {
    ++enc.calls;
    if (enc.calls == enc.fail_at_call) return MPGE_FILE_ERROR;
    if (enc.stall) return 0;
    uint32_t len = enc.plan[enc.next++ % enc.plan.size()];
    std::vector<uint8_t> buf(len, 0xEE);
    if (pcm_input_callback(buf.data(), len) != 0) {
        ++enc.end_answers;
        for (uint8_t b : buf) EXPECT_EQ(b, 0xEE) << "the destination was touched";
        return enc.ignore_end ? 0 : MPGE_END_OF_INPUT;
    }
    enc.requests.push_back(std::move(buf));
    return 0;
}

class PcmFeed : public ::testing::Test {
  protected:
    std::vector<uint8_t> sent; // every byte the host wrote, in order
    uint8_t counter = 1;

    void start(std::vector<uint32_t> plan, int32_t frame_bytes) {
        enc = fake_encoder{};
        enc.plan = std::move(plan);
        pcm_feed_start(outplug_feed, frame_bytes);
    }
    // Writes n bytes of a counting pattern (never 0, so padding stands out).
    int32_t write(size_t n) {
        std::vector<uint8_t> buf(n);
        for (uint8_t &b : buf) {
            b = counter;
            counter = uint8_t(counter % 251 + 1);
        }
        int32_t r = pcm_feed_write(outplug_feed, fake_process_frame, buf.data(), int32_t(n));
        if (r == 1) sent.insert(sent.end(), buf.begin(), buf.end());
        return r;
    }
    // The requests carry exactly the written bytes in order, each request has its planned size,
    // and zero padding appears only after the last written byte.
    void expect_stream_intact() {
        std::vector<uint8_t> got;
        for (size_t i = 0; i < enc.requests.size(); ++i) {
            EXPECT_EQ(enc.requests[i].size(), enc.plan[i % enc.plan.size()]);
            got.insert(got.end(), enc.requests[i].begin(), enc.requests[i].end());
        }
        ASSERT_GE(got.size(), sent.size());
        EXPECT_TRUE(std::equal(sent.begin(), sent.end(), got.begin()));
        for (size_t i = sent.size(); i < got.size(); ++i) ASSERT_EQ(got[i], 0) << "at " << i;
        // Padding never fills a whole request: a request is made only while input is left.
        if (!enc.requests.empty()) {
            EXPECT_LT(got.size() - sent.size(), enc.requests.back().size());
        }
    }
};

struct scenario {
    const char *what;
    std::vector<uint32_t> plan;
    int32_t frame_bytes;
    std::vector<size_t> writes;
    std::vector<size_t> requests_after; // requests made by each write
    std::vector<int32_t> carry_after;   // carried bytes after each write
    size_t requests_at_close;
};

TEST_F(PcmFeed, ServesTheWritesOfEachScenarioInWholeRequests) {
    const scenario cases[] = {
        // Two full requests (9216 bytes), 784 carried; the next write's first request takes
        // the 784 and 3824 new bytes.
        {"10000-byte writes", {4608}, 4, {10000, 10000}, {2, 2}, {784, 1568}, 1},
        // The flush hands over the 784 carried bytes and 3824 zero bytes.
        {"close after a carry", {4608}, 4, {10000}, {2}, {784}, 1},
        // A write that holds less than one request together with the carry only joins it.
        {"short write", {4608}, 4, {10000, 1000, 10000}, {2, 0, 2}, {784, 1784, 2568}, 1},
        {"writes shorter than a request",
         {4608},
         4,
         {1, 3, 4604, 4},
         {0, 0, 1, 0},
         {1, 4, 0, 4},
         1},
        // Mono 16-bit: requests of 2304 bytes, smaller than the carry.
        {"requests smaller than the carry", {2304}, 2, {4000, 3000}, {0, 2}, {4000, 2392}, 2},
        {"8-bit mono", {1152}, 1, {4607, 1}, {0, 1}, {4607, 3456}, 3},
        {"a write of 0 bytes", {4608}, 4, {0}, {0}, {0}, 0},
    };
    for (const scenario &c : cases) {
        SCOPED_TRACE(c.what);
        sent.clear();
        start(c.plan, c.frame_bytes);
        for (size_t i = 0; i < c.writes.size(); ++i) {
            size_t before = enc.requests.size();
            EXPECT_EQ(write(c.writes[i]), 1);
            EXPECT_EQ(enc.requests.size() - before, c.requests_after[i]) << "write " << i;
            EXPECT_EQ(outplug_feed.carry_bytes, c.carry_after[i]) << "write " << i;
            EXPECT_EQ(pcm_feed_position(outplug_feed), int32_t(sent.size()) / c.frame_bytes);
        }
        size_t before = enc.requests.size();
        pcm_feed_drain(outplug_feed, fake_process_frame);
        EXPECT_EQ(enc.requests.size() - before, c.requests_at_close);
        EXPECT_EQ(enc.end_answers, 1); // the flush ends where the callback finds nothing
        EXPECT_EQ(outplug_feed.carry_bytes, 0);
        expect_stream_intact();
    }
}

TEST_F(PcmFeed, RandomWritesAndRequestSizesKeepEveryByteInOrder) {
    for (uint32_t seed = 1; seed <= 6; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 rng(seed);
        // Request sizes up to a full frame, mostly small ones in half the runs.
        uint32_t top = seed % 2 ? 4608 : 700;
        std::vector<uint32_t> plan(97);
        for (uint32_t &p : plan) p = std::uniform_int_distribution<uint32_t>(1, top)(rng);
        sent.clear();
        start(plan, 4);
        std::uniform_real_distribution<double> log_size(0.0, 5.0);
        for (int i = 0; i < 200; ++i) {
            size_t n = size_t(std::pow(10.0, log_size(rng))); // 1 to 100000 bytes
            ASSERT_EQ(write(n), 1);
            ASSERT_LT(outplug_feed.carry_bytes, PCM_CARRY_CAPACITY);
            ASSERT_EQ(pcm_feed_position(outplug_feed), int32_t(sent.size() / 4));
        }
        size_t before_close = enc.requests.size();
        // Nothing was padded before the flush.
        size_t delivered = 0;
        for (size_t i = 0; i < before_close; ++i) delivered += enc.requests[i].size();
        EXPECT_EQ(delivered + size_t(outplug_feed.carry_bytes), sent.size());
        pcm_feed_drain(outplug_feed, fake_process_frame);
        expect_stream_intact();
    }
}

TEST_F(PcmFeed, AnEncoderErrorOrStallEndsTheWriteWithZero) {
    start({4608}, 4);
    enc.fail_at_call = 2;
    EXPECT_EQ(write(20000), 0);
    EXPECT_EQ(enc.calls, 2);
    EXPECT_EQ(outplug_feed.host_cursor, nullptr); // the host's buffer is let go
    EXPECT_EQ(pcm_feed_position(outplug_feed), 4608 / 4);

    start({4608}, 4);
    enc.stall = true;
    EXPECT_EQ(write(20000), 0);
    EXPECT_EQ(enc.calls, PCM_FEED_STALL_LIMIT);
    enc.calls = 0;
    pcm_feed_drain(outplug_feed, fake_process_frame);
    EXPECT_EQ(enc.calls, PCM_FEED_STALL_LIMIT);

    // An encoder that goes on after the callback found nothing: the flush still ends.
    start({4608}, 4);
    enc.ignore_end = true;
    EXPECT_EQ(write(100), 1);
    pcm_feed_drain(outplug_feed, fake_process_frame);
    EXPECT_EQ(enc.end_answers, PCM_FEED_STALL_LIMIT);
}

TEST_F(PcmFeed, RefusesWritesWhenClosedOrGivenBadArguments) {
    start({4608}, 4);
    uint8_t data[8] = {};
    EXPECT_EQ(pcm_feed_write(outplug_feed, fake_process_frame, nullptr, 8), 0);
    EXPECT_EQ(pcm_feed_write(outplug_feed, fake_process_frame, data, -1), 0);
    EXPECT_EQ(pcm_feed_write(outplug_feed, nullptr, data, 8), 0);
    EXPECT_EQ(pcm_feed_write(outplug_feed, fake_process_frame, nullptr, 0), 1);

    pcm_feed_clear(outplug_feed);
    EXPECT_EQ(pcm_feed_write(outplug_feed, fake_process_frame, data, 8), 0);
    pcm_feed_drain(outplug_feed, fake_process_frame);
    EXPECT_EQ(enc.calls, 0);
    EXPECT_EQ(pcm_feed_position(outplug_feed), 0);
    uint8_t dst[4] = {7, 7, 7, 7};
    EXPECT_EQ(pcm_input_callback(dst, 4), 1);
    EXPECT_EQ(dst[0], 7);
}

} // namespace
