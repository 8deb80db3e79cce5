// Transport streams made here, packet by packet: silent ADTS frames one to a PES (each with its
// time stamp) behind a PAT and a PMT. An hour of them needs no more memory than a short file, and
// lost packets anywhere give silence of exactly the frames they took.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "fixtures.h"
#include "process_usage.h"
#include "synthetic_stream.h"

namespace {

constexpr uint16_t AUDIO_PID = 0x100;
constexpr uint16_t PMT_PID = 0x1000;

struct ts_writer {
    std::vector<uint8_t> bytes;
    uint8_t cc[0x2000] = {};

    // One packet of `pid` with up to 184 bytes of payload (stuffed with an adaptation field).
    void packet(uint16_t pid, bool start, const uint8_t *payload, size_t n) {
        uint8_t p[188];
        std::fill(p, p + 188, 0xFF);
        p[0] = 0x47;
        p[1] = uint8_t((start ? 0x40 : 0) | (pid >> 8));
        p[2] = uint8_t(pid & 0xFF);
        const size_t stuffing = 184 - n;
        p[3] = uint8_t((stuffing ? 0x30 : 0x10) | (cc[pid]++ & 15));
        size_t at = 4;
        if (stuffing) {
            p[4] = uint8_t(stuffing - 1);
            if (stuffing > 1) p[5] = 0;
            at += stuffing;
        }
        std::copy(payload, payload + n, p + at);
        bytes.insert(bytes.end(), p, p + 188);
    }

    void section(uint16_t pid, std::vector<uint8_t> s) {
        const uint32_t crc = crc32(s);
        for (int i = 3; i >= 0; --i) s.push_back(uint8_t(crc >> (8 * i)));
        s.insert(s.begin(), 0); // pointer_field
        packet(pid, true, s.data(), s.size());
    }

    static uint32_t crc32(const std::vector<uint8_t> &s) {
        uint32_t crc = 0xFFFFFFFFu;
        for (uint8_t b : s) {
            crc ^= uint32_t(b) << 24;
            for (int k = 0; k < 8; ++k) crc = (crc << 1) ^ ((crc & 0x80000000u) ? 0x04C11DB7u : 0);
        }
        return crc;
    }

    void tables() {
        section(0, {0x00, 0xB0, 13, 0, 1, 0xC1, 0, 0, 0, 1, uint8_t(0xE0 | (PMT_PID >> 8)),
                    uint8_t(PMT_PID & 0xFF)});
        section(PMT_PID, {0x02, 0xB0, 18, 0, 1, 0xC1, 0, 0, 0xE1, 0x00, 0xF0, 0, 0x0F,
                          uint8_t(0xE0 | (AUDIO_PID >> 8)), uint8_t(AUDIO_PID & 0xFF), 0xF0, 0});
    }

    // A PES of one frame, its time stamp that of frame `index` at 44.1 kHz.
    void frame(const std::vector<uint8_t> &adts, uint64_t index) {
        const uint64_t pts = index * 1024 * 90000 / 44100;
        std::vector<uint8_t> pes = {0, 0, 1, 0xC0, 0, 0, 0x80, 0x80, 5};
        const size_t length = 3 + 5 + adts.size();
        pes[4] = uint8_t(length >> 8);
        pes[5] = uint8_t(length & 0xFF);
        pes.push_back(uint8_t(0x21 | ((pts >> 29) & 0x0E)));
        pes.push_back(uint8_t(pts >> 22));
        pes.push_back(uint8_t(0x01 | ((pts >> 14) & 0xFE)));
        pes.push_back(uint8_t(pts >> 7));
        pes.push_back(uint8_t(0x01 | ((pts << 1) & 0xFE)));
        pes.insert(pes.end(), adts.begin(), adts.end());
        for (size_t at = 0; at < pes.size(); at += 184)
            packet(AUDIO_PID, at == 0, pes.data() + at, std::min<size_t>(184, pes.size() - at));
    }
};

// `frames` silent stereo frames at 44.1 kHz, the tables again every 500.
std::vector<uint8_t> silent_ts(uint64_t frames) {
    const std::vector<uint8_t> one = silent_adts(1, 2);
    ts_writer w;
    for (uint64_t i = 0; i < frames; ++i) {
        if (i % 500 == 0) w.tables();
        w.frame(one, i);
    }
    return w.bytes;
}

struct ts_decode {
    bool opened = false;
    uint64_t samples = 0;
    in_stream_report report{};
    long long peak_resident = 0;
};

ts_decode decode_memory(const std::vector<uint8_t> &bytes, bool watch_memory = false) {
    ts_decode out;
    auto d = std::make_unique<decoder>();
    out.opened = decoder_open_memory(*d, bytes.data(), bytes.size()) == open_result::ok;
    if (!out.opened) return out;
    int16_t frame[2 * MAX_FRAME_SAMPLES];
    uint64_t n = 0;
    while (decode_frame(*d, frame) > 0) {
        out.samples += uint64_t(d->stream.out_count);
        if (watch_memory && (++n & 4095) == 0)
            out.peak_resident = std::max(out.peak_resident, resident_bytes());
    }
    out.report = d->report;
    out.report.lost_packets = transport_lost_packets(d->transport);
    decoder_close(*d);
    return out;
}

} // namespace

TEST(MpegTs, AnHourInTheMemoryOfAShortFile) {
    if (!resident_size_is_meaningful) GTEST_SKIP() << "resident size under AddressSanitizer";
    constexpr uint64_t frames = 155040; // an hour at 44.1 kHz
    testing::internal::CaptureStdout();
    const ts_decode short_one = decode_memory(silent_ts(100));
    ASSERT_TRUE(short_one.opened);
    std::vector<uint8_t> hour = silent_ts(frames);
    const long long before = resident_bytes();
    const ts_decode r = decode_memory(hour, true);
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(r.opened);
    EXPECT_EQ(r.samples, frames * 1024);
    EXPECT_EQ(r.report.blocks_concealed, 0u);
    std::printf("[ts] an hour (%zu MB): resident %lld KB before, peak %lld KB\n", hour.size() >> 20,
                before / 1024, r.peak_resident / 1024);
    EXPECT_LT(r.peak_resident - before, 512 * 1024);
}

// Packets dropped one at a time, a PES header damaged, and a run of 40 packets lost: the stream
// keeps its length, each loss costing the frames whose bytes went with it.
TEST(MpegTs, LostPacketsCostTheFramesTheyHeld) {
    const std::vector<uint8_t> whole = silent_ts(2000);
    const size_t packets = whole.size() / 188;
    auto without = [&](size_t first, size_t count) {
        std::vector<uint8_t> out(whole.begin(), whole.begin() + long(first * 188));
        out.insert(out.end(), whole.begin() + long((first + count) * 188), whole.end());
        return out;
    };
    struct loss {
        const char *what;
        std::vector<uint8_t> bytes;
        uint32_t lost, concealed;
    };
    std::vector<uint8_t> bad_header = whole;
    const uint8_t *p = whole.data() + 700 * 188;
    ASSERT_TRUE(p[1] & 0x40);
    const size_t payload = (p[3] & 0x20) ? 5 + size_t(p[4]) : 4;
    bad_header[700 * 188 + payload + 2] ^= 0x01; // a PES start code: its frame goes unread
    const loss cases[] = {
        {"one packet", without(700, 1), 1, 1},
        {"forty packets", without(900, 40), 8, 40}, // the counter counts up to 15
        {"a damaged PES header", bad_header, 1, 1},
    };
    ASSERT_GT(packets, 1000u);
    for (const loss &c : cases) {
        SCOPED_TRACE(c.what);
        const ts_decode r = decode_memory(c.bytes);
        ASSERT_TRUE(r.opened);
        EXPECT_EQ(r.samples, 2000u * 1024);
        EXPECT_EQ(r.report.lost_packets, c.lost);
        EXPECT_EQ(r.report.blocks_concealed, c.concealed);
    }
}
