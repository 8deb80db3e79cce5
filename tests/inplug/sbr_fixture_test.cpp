// HE-AAC streams against ffmpeg's decodes (tests/fixtures/he, scripts/make-he-fixtures): every
// one opens at its output rate and has the reference's exact length; a mono SBR channel matches
// by SNR (pure tones as a stereo decode, with a floor on the whole band); a stereo decode matches
// below the crossover by SNR and above it by band energy (two correct decoders' high bands differ
// in waveform there); parametric stereo matches by SNR on each side and on their difference.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "fixtures.h"
#include "sbr/sbr_decoder.h"
#include "spectrum.h"

namespace {

struct he_fixture {
    std::string file, reference, kind;
    int rate = 0;
    size_t length = 0;
};

void PrintTo(const he_fixture &f, std::ostream *os) {
    *os << f.file;
}

std::vector<he_fixture> load_he_manifest() {
    std::vector<he_fixture> out;
    for (const auto &r : manifest_rows("he/manifest.tsv", 5)) {
        he_fixture f;
        f.file = r[0], f.reference = r[1], f.kind = r[4];
        f.rate = std::atoi(r[2].c_str());
        f.length = size_t(std::atoll(r[3].c_str()));
        out.push_back(f);
    }
    return out;
}

std::string he_name(const testing::TestParamInfo<he_fixture> &info) {
    std::string n = info.param.file;
    for (char &c : n)
        if (!isalnum(static_cast<unsigned char>(c))) c = '_';
    return n;
}

// The decode with the first SBR element's crossover band, as a fraction of the output rate.
struct he_decode {
    decoded_stream stream;
    double crossover = 0;
    uint32_t damaged = 0;
};

he_decode decode_he(const std::string &path) {
    he_decode out;
    auto d = std::make_unique<decoder>();
    *d = decoder{};
    testing::internal::CaptureStdout();
    if (decoder_open(*d, path.c_str()) == open_result::ok) {
        out.stream.opened = true;
        out.stream.sample_rate = d->info.sample_rate;
        int16_t frame[2 * MAX_FRAME_SAMPLES];
        while (decode_frame(*d, frame) > 0)
            out.stream.pcm.insert(out.stream.pcm.end(), frame + 2 * d->stream.out_first,
                                  frame + 2 * (d->stream.out_first + d->stream.out_count));
        if (d->time.sbr && d->time.elements[0].have_header)
            out.crossover = d->time.elements[0].tables.kx / 128.0;
        out.damaged = d->report.sbr_frames_damaged;
    }
    decoder_close(*d);
    testing::internal::GetCapturedStdout();
    return out;
}

class HeFixture : public testing::TestWithParam<he_fixture> {};

} // namespace

TEST_P(HeFixture, MatchesReference) {
    const he_fixture &f = GetParam();
    const he_decode ours = decode_he(fixture_path("he/" + f.file));
    ASSERT_TRUE(ours.stream.opened);
    EXPECT_EQ(ours.stream.sample_rate, f.rate);
    const std::vector<int16_t> ref = read_reference("he/" + f.reference);
    ASSERT_EQ(ref.size(), 2 * f.length);
    EXPECT_EQ(ours.stream.pcm.size(), ref.size());
    EXPECT_EQ(ours.damaged, 0u);
    ASSERT_GT(ours.crossover, 0.0);
    const size_t n = std::min(ours.stream.pcm.size(), ref.size()) / 2;
    if (f.kind == "ps_later") {
        // A second of mono HE-AAC, then a second with PS data: both sides the same to the
        // sample until the PS data starts, different from then on.
        constexpr size_t frame = 2048;
        ASSERT_GE(n, 50 * frame);
        auto side_energy = [&](size_t first) {
            double e = 0;
            for (size_t i = first * frame; i < (first + 1) * frame; ++i) {
                const double d = double(ours.stream.pcm[2 * i]) - ours.stream.pcm[2 * i + 1];
                e += d * d;
            }
            return e;
        };
        for (size_t k = 0; k < 20; ++k) EXPECT_EQ(side_energy(k), 0.0) << "frame " << k;
        for (size_t k = n / frame - 20; k < n / frame; ++k)
            EXPECT_GT(side_energy(k), 0.0) << "frame " << k;
    }
    if (f.kind == "ps" || f.kind == "ps_later") {
        // Parametric stereo: each side by SNR, and their difference (which a decode that left
        // the stream mono would not have at all).
        std::vector<double> side_ours(n), side_ref(n);
        for (size_t i = 0; i < n; ++i) {
            side_ours[i] = double(ours.stream.pcm[2 * i]) - ours.stream.pcm[2 * i + 1];
            side_ref[i] = double(ref[2 * i]) - ref[2 * i + 1];
        }
        for (int c = 0; c < 2; ++c) {
            const double whole = snr_db(channel_of(ours.stream.pcm, c, n), channel_of(ref, c, n));
            RecordProperty("snr_db_" + std::to_string(c), std::to_string(whole));
            EXPECT_GE(whole, 70.0) << "channel " << c;
        }
        const double side = snr_db(side_ours, side_ref);
        RecordProperty("side_snr_db", std::to_string(side));
        EXPECT_GE(side, 55.0);
        return;
    }
    for (int c = 0; c < 2; ++c) {
        SCOPED_TRACE(c);
        const std::vector<double> a = channel_of(ours.stream.pcm, c, n);
        const std::vector<double> b = channel_of(ref, c, n);
        const double whole = snr_db(a, b);
        RecordProperty("snr_db_" + std::to_string(c), std::to_string(whole));
        if (f.kind == "mono") {
            EXPECT_GE(whole, 70.0);
            continue;
        }
        // Pure tones whitened hard: the copies of a tone depend on the rounding of its
        // ill-conditioned predictor (any two float orders of the covariance sums differ by
        // 22-29 dB), so the high band is judged as a stereo one's; the whole band's floor holds
        // the predictor to double-precision sums (float sums give 27 dB here).
        if (f.kind == "mono_tones") {
            EXPECT_GE(whole, 32.0);
        }
        // Below the crossover (with room for the banks' transition), and above it.
        const double core =
            snr_db(low_passed(a, 0.9 * ours.crossover), low_passed(b, 0.9 * ours.crossover));
        const double bands = band_energy_p95_db(a, b, ours.crossover);
        RecordProperty("core_snr_db_" + std::to_string(c), std::to_string(core));
        RecordProperty("band_p95_db_" + std::to_string(c), std::to_string(bands));
        EXPECT_GE(core, 50.0);
        EXPECT_LE(bands, 2.0);
    }
}

INSTANTIATE_TEST_SUITE_P(He, HeFixture, testing::ValuesIn(load_he_manifest()), he_name);
