// SBR payloads of a real stream read by the SBR element, and the same payloads damaged: a bad
// payload loses its frame's high band only, and nothing read or made from damaged bits reaches
// outside the payload or out of range.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "fixtures.h"
#include "sbr/sbr_decoder.h"
#include "spectrum.h"

namespace {

struct payload_bits {
    std::vector<uint8_t> bytes; // from the payload's first bit on, realigned
    uint64_t bits = 0;
    bool crc = false;
    int element_id = -1;
};

// The SBR payloads of the first `frames` frames of a fixture, copied out of the decoder.
std::vector<payload_bits> payloads_of(const std::string &file, int frames) {
    std::vector<payload_bits> out;
    auto d = std::make_unique<decoder>();
    *d = decoder{};
    testing::internal::CaptureStdout();
    if (decoder_open(*d, fixture_path(file).c_str()) == open_result::ok) {
        int16_t frame[2 * MAX_FRAME_SAMPLES];
        for (int f = 0; f < frames && decode_frame(*d, frame) > 0; ++f) {
            for (int i = 0; i < d->extensions.sbr_count; ++i) {
                const sbr_payload &p = d->extensions.sbr[i];
                payload_bits b;
                b.bits = p.span.bits;
                b.crc = p.crc;
                b.element_id = p.element_id;
                b.bytes.assign((b.bits + 7) / 8, 0);
                for (uint64_t k = 0; k < b.bits; ++k) {
                    const uint64_t at = p.span.first_bit + k;
                    if (p.span.data[at >> 3] >> (7 - (at & 7)) & 1)
                        b.bytes[k >> 3] |= uint8_t(0x80 >> (k & 7));
                }
                out.push_back(b);
            }
        }
    }
    decoder_close(*d);
    testing::internal::GetCapturedStdout();
    return out;
}

std::unique_ptr<sbr_element> element(int channels, int rate) {
    auto e = std::make_unique<sbr_element>();
    sbr_element_init(*e, channels, rate);
    return e;
}

} // namespace

TEST(SbrPayload, HeaderAndGridOfARealStream) {
    // he1_stereo44_64k: a channel pair at 22050 Hz core, SBR to 44100 Hz.
    const std::vector<payload_bits> p = payloads_of("he/he1_stereo44_64k.aac", 8);
    ASSERT_EQ(p.size(), 8u);
    auto e = element(2, 44100);
    for (const payload_bits &b : p) {
        ASSERT_EQ(b.element_id, 1); // ELEMENT_CPE
        ASSERT_EQ(sbr_read_payload(*e, b.bytes.data(), 0, b.bits, b.crc), sbr_payload_result::ok);
        for (int c = 0; c < 2; ++c) {
            const sbr_channel_data &d = e->data[c];
            ASSERT_GE(d.num_env, 1);
            ASSERT_LE(d.num_env, SBR_MAX_ENV);
            EXPECT_EQ(d.t_e[0] >= 0 && d.t_e[d.num_env] >= 16, true);
            for (int l = 0; l < d.num_env; ++l) EXPECT_LT(d.t_e[l], d.t_e[l + 1]);
        }
        float core[2][1024] = {}, out[2][2048];
        const float *in[2] = {core[0], core[1]};
        float *o[2] = {out[0], out[1]};
        sbr_decode_frame(*e, in, o);
    }
    EXPECT_TRUE(e->have_header);
    // The encoder's header, as the tables derived from it show.
    EXPECT_GE(e->tables.kx, 8);
    EXPECT_LE(e->tables.kx + e->tables.m, 64);
    EXPECT_GT(e->tables.k2, e->tables.k0);
}

TEST(SbrPayload, WithoutAHeaderNothingIsKept) {
    const std::vector<payload_bits> p = payloads_of("he/he1_stereo44_64k.aac", 3);
    ASSERT_GE(p.size(), 3u);
    auto e = element(2, 44100);
    // A frame whose payload has no sbr_header (bs_header_flag 0) before any header came.
    for (const payload_bits &b : p) {
        if (b.bytes[0] & 0x80) continue;
        EXPECT_EQ(sbr_read_payload(*e, b.bytes.data(), 0, b.bits, b.crc),
                  sbr_payload_result::no_header);
        EXPECT_FALSE(e->have_data);
    }
}

TEST(SbrPayload, DamagedPayloadsStayInBoundsAndFinite) {
    // Every single-bit flip and every cut of a stream's first payloads: each is read, or
    // refused, and the frame made from it is finite.
    for (const char *file : {"he/he1_stereo44_64k.aac", "he/he1_mono22_24k.aac"}) {
        SCOPED_TRACE(file);
        const std::vector<payload_bits> p = payloads_of(file, 4);
        ASSERT_FALSE(p.empty());
        const int channels = p[0].element_id == 1 ? 2 : 1;
        const int rate = std::string(file).find("22") != std::string::npos ? 22050 : 44100;
        auto e = element(channels, rate);
        float core[2][1024], out[2][2048];
        for (int i = 0; i < 1024; ++i) core[0][i] = core[1][i] = float(8000 * std::sin(0.3 * i));
        const float *in[2] = {core[0], core[1]};
        float *o[2] = {out[0], out[1]};
        int refused = 0;
        for (size_t n = 0; n < p.size(); ++n) {
            const payload_bits &b = p[n];
            for (uint64_t flip = 0; flip < b.bits + b.bits / 4; ++flip) {
                std::vector<uint8_t> bytes = b.bytes;
                uint64_t bits = b.bits;
                if (flip < b.bits)
                    bytes[flip >> 3] ^= uint8_t(0x80 >> (flip & 7));
                else
                    bits = (flip - b.bits) * 4; // cut short
                if (sbr_read_payload(*e, bytes.data(), 0, bits, b.crc) == sbr_payload_result::bad)
                    ++refused;
                sbr_decode_frame(*e, in, o);
                for (int c = 0; c < channels; ++c)
                    for (int i = 0; i < 2048; ++i) ASSERT_TRUE(std::isfinite(out[c][i]));
                // The good payload again, so the next damage meets a running element.
                sbr_read_payload(*e, b.bytes.data(), 0, b.bits, b.crc);
                sbr_decode_frame(*e, in, o);
            }
        }
        EXPECT_GT(refused, 0);
    }
}

TEST(SbrPayload, AStreamOpenedWithoutSbrIgnoresItLater) {
    // A stream at the HE-AAC stream's core rate opened (22050 Hz, Main: its blocks read LC's),
    // then raw data blocks of the HE-AAC stream: their SBR data is ignored, the frames keep the
    // core's 1024 samples, and one line says so.
    auto d = std::make_unique<decoder>();
    *d = decoder{};
    testing::internal::CaptureStdout();
    const open_result opened = decoder_open(*d, fixture_path("main_s22_48.aac").c_str());
    const std::vector<uint8_t> he = read_file_bytes(fixture_path("he/he1_stereo44_64k.aac"));
    int16_t frame[2 * MAX_FRAME_SAMPLES];
    size_t at = 0;
    int decoded = 0;
    for (int f = 0; f < 4 && opened == open_result::ok; ++f) {
        const size_t length = size_t((he[at + 3] & 3) << 11 | he[at + 4] << 3 | he[at + 5] >> 5);
        const access_unit au{he.data() + at + 7, length - 7, 0};
        decoded += decode_raw_block(*d, au, frame) >= 0;
        at += length;
    }
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_EQ(opened, open_result::ok);
    EXPECT_FALSE(d->time.sbr);
    EXPECT_EQ(decoded, 4);
    EXPECT_EQ(d->format.samples, CORE_FRAME_SAMPLES);
    decoder_close(*d);
    const std::string line = "SBR data met in a stream that opened without it";
    const size_t first = out.find(line);
    ASSERT_NE(first, std::string::npos) << out;
    EXPECT_EQ(out.find(line, first + 1), std::string::npos);
}

TEST(SbrPayload, DamagedPayloadsInAStreamLoseOnlyTheirHighBand) {
    // he1_mono22_24k with the last bytes of every fifth frame's SBR payload set to ones: those
    // frames' payloads fail and are counted, no frame is lost, the length is kept, and the core
    // band still matches the reference.
    std::vector<uint8_t> bytes = read_file_bytes(fixture_path("he/he1_mono22_24k.aac"));
    // Frames end with their fill element, so the payload's last bytes are the frame's.
    size_t at = 0;
    int damaged = 0;
    for (int f = 0; at + 7 < bytes.size(); ++f) {
        const size_t length =
            size_t((bytes[at + 3] & 3) << 11 | bytes[at + 4] << 3 | bytes[at + 5] >> 5);
        if (f % 5 == 2 && length > 40) {
            // All ones: the codebooks' longest codes are runs of ones, so the envelope and
            // noise data read on past the payload's end.
            for (size_t i = at + length - 12; i < at + length - 2; ++i) bytes[i] = 0xff;
            ++damaged;
        }
        at += length;
    }
    const std::string path = std::string(AACPLUG_BUILD_DIR) + "/he_damaged_payloads.aac";
    std::FILE *f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);

    auto d = std::make_unique<decoder>();
    *d = decoder{};
    testing::internal::CaptureStdout();
    const open_result opened = decoder_open(*d, path.c_str());
    std::vector<int16_t> pcm;
    int16_t frame[2 * MAX_FRAME_SAMPLES];
    while (opened == open_result::ok && decode_frame(*d, frame) > 0)
        pcm.insert(pcm.end(), frame + 2 * d->stream.out_first,
                   frame + 2 * (d->stream.out_first + d->stream.out_count));
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(opened, open_result::ok);
    const uint32_t counted = d->report.sbr_frames_damaged;
    const uint32_t concealed = d->report.blocks_concealed;
    const double crossover = d->time.elements[0].tables.kx / 128.0;
    decoder_close(*d);
    std::remove(path.c_str());
    const std::vector<int16_t> ref = read_reference("he/he1_mono22_24k.flac");
    EXPECT_EQ(pcm.size(), ref.size());
    EXPECT_EQ(concealed, 0u);
    EXPECT_GT(counted, 0u);
    EXPECT_LE(counted, uint32_t(damaged));
    const size_t n = std::min(pcm.size(), ref.size()) / 2;
    const double core = snr_db(low_passed(channel_of(pcm, 0, n), 0.9 * crossover),
                               low_passed(channel_of(ref, 0, n), 0.9 * crossover));
    EXPECT_GE(core, 30.0) << counted << " of " << damaged;
}
