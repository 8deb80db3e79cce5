// Hybrid analysis and synthesis: reconstruction through both layouts, the band split (which
// sub-band a tone lands in, which shows the prototypes and their modulation are right), and the
// table-driven analysis against the plain sums.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <vector>

#include "ps/ps_stages.h"

namespace {

constexpr int history = PS_HYBRID_TAPS - 1;
constexpr double pi = 3.14159265358979323846;

// Rows of all bands, row r holding slot r - 6 of the frame (the analysis of slot n reads rows
// n..n+12 of the split bands and row n + 6 of the others).
struct qmf_buffer {
    float re[history + PS_MAX_SLOTS][PS_QMF_BANDS] = {};
    float im[history + PS_MAX_SLOTS][PS_QMF_BANDS] = {};
    float split_re[history + PS_MAX_SLOTS][PS_MAX_SPLIT] = {};
    float split_im[history + PS_MAX_SLOTS][PS_MAX_SPLIT] = {};
    void next_frame() {
        for (int r = 0; r < history; ++r)
            for (int p = 0; p < PS_QMF_BANDS; ++p) {
                re[r][p] = re[r + PS_MAX_SLOTS][p];
                im[r][p] = im[r + PS_MAX_SLOTS][p];
            }
    }
    void analyse(int n, bool is34, float *out_re, float *out_im, bool reference = false) {
        for (int r = 0; r < history + PS_MAX_SLOTS; ++r)
            for (int p = 0; p < PS_MAX_SPLIT; ++p)
                split_re[r][p] = re[r][p], split_im[r][p] = im[r][p];
        const int row = PS_HYBRID_DELAY + n;
        if (reference)
            ps_hybrid_analysis_reference(split_re, split_im, n, re[row], im[row], is34, out_re,
                                         out_im);
        else
            ps_hybrid_analysis(split_re, split_im, n, re[row], im[row], is34, out_re, out_im);
    }
};

class HybridLayouts : public ::testing::TestWithParam<bool> {};

TEST_P(HybridLayouts, SynthesisReconstructsTheSlotTheFiltersAreCentredOn) {
    const bool is34 = GetParam();
    std::mt19937 rng(7);
    std::normal_distribution<float> noise;
    static qmf_buffer q;
    std::vector<std::complex<float>> input; // slot-major, all bands
    double worst = 0;
    for (int frame = 0; frame < 3; ++frame) {
        q.next_frame();
        for (int n = 0; n < PS_MAX_SLOTS; ++n)
            for (int p = 0; p < PS_QMF_BANDS; ++p) {
                q.re[history + n][p] = noise(rng);
                q.im[history + n][p] = noise(rng);
                input.emplace_back(q.re[history + n][p], q.im[history + n][p]);
            }
        for (int n = 0; n < PS_MAX_SLOTS; ++n) {
            float hr[PS_MAX_HYBRID], hi[PS_MAX_HYBRID], out_re[PS_QMF_BANDS], out_im[PS_QMF_BANDS];
            q.analyse(n, is34, hr, hi);
            ps_hybrid_synthesis(hr, hi, is34, out_re, out_im);
            const int slot = frame * PS_MAX_SLOTS + n - PS_HYBRID_DELAY;
            if (slot < 0) continue;
            for (int p = 0; p < PS_QMF_BANDS; ++p) {
                const std::complex<float> want = input[size_t(slot) * PS_QMF_BANDS + size_t(p)];
                worst = std::max(
                    worst, double(std::abs(std::complex<float>(out_re[p], out_im[p]) - want)));
            }
        }
    }
    EXPECT_LT(worst, 2e-6);
}

// A tone at the centre of each split sub-band (in QMF band p's slot signal) ends up in that
// hybrid band: at least 90% of the hybrid bands' energy, and (34-band layout) nothing in bands
// two or more sub-bands away (around the circle of the split) above -20 dB (the prototypes reach
// -24 to -47 dB there). A prototype with some taps of the wrong sign has no such selectivity:
// hyb20_8band with taps 0..4 negated passes its neighbours at +0.6 dB.
TEST_P(HybridLayouts, ToneAtASubBandCentreLandsInThatBand) {
    const bool is34 = GetParam();
    const ps_layout &lay = ps_layout_of(is34);
    for (int p = 0; p < lay.split; ++p) {
        const int count = is34 ? lay.sub_count[p] : (p == 0 ? 8 : 2);
        for (int q = 0; q < count; ++q) {
            if (!is34 && p > 0) continue; // the real halves are checked below
            const double w = 2 * pi * (q + 0.5) / count;
            static qmf_buffer buf;
            for (int r = 0; r < history + PS_MAX_SLOTS; ++r)
                for (int b = 0; b < PS_QMF_BANDS; ++b) {
                    buf.re[r][b] = b == p ? float(std::cos(w * r)) : 0.0f;
                    buf.im[r][b] = b == p ? float(std::sin(w * r)) : 0.0f;
                }
            float hr[PS_MAX_HYBRID], hi[PS_MAX_HYBRID];
            buf.analyse(20, is34, hr, hi);
            // Which hybrid band holds sub-band q: in the 20-band layout, q6 q7 q0 q1 q2+q5 q3+q4.
            int k = lay.sub_first[p] + q;
            if (!is34) {
                static const int hybrid_of_q[8] = {2, 3, 4, 5, 5, 4, 0, 1};
                k = hybrid_of_q[q];
            }
            double total = 0;
            for (int j = lay.sub_first[p]; j < lay.sub_first[p] + lay.sub_count[p]; ++j)
                total += hr[j] * hr[j] + hi[j] * hi[j];
            const double own = hr[k] * hr[k] + hi[k] * hi[k];
            EXPECT_GT(own / total, 0.9) << "band " << p << " sub-band " << q;
            if (is34)
                for (int j = 0; j < count; ++j) {
                    const int apart = std::min((j - q + count) % count, (q - j + count) % count);
                    if (apart < 2) continue;
                    const int kj = lay.sub_first[p] + j;
                    const double e = hr[kj] * hr[kj] + hi[kj] * hi[kj];
                    EXPECT_LT(10 * std::log10(e / own + 1e-30), -20.0)
                        << "band " << p << " sub-band " << q << " leaks into " << j;
                }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, HybridLayouts, ::testing::Values(false, true),
                         [](const auto &info) { return info.param ? "bands34" : "bands20"; });

// The real halves of QMF bands 1 and 2: a slot signal near 0 (the upper edge of the odd band 1,
// the lower edge of band 2) goes to the low-pass half, near pi to the high-pass half; the lower
// frequency comes first.
TEST(HybridAnalysis, TwoBandHalvesAreInFrequencyOrder) {
    for (int p = 1; p <= 2; ++p)
        for (double w : {0.1 * pi, 0.9 * pi}) {
            static qmf_buffer buf;
            for (int r = 0; r < history + PS_MAX_SLOTS; ++r)
                for (int b = 0; b < PS_QMF_BANDS; ++b) {
                    buf.re[r][b] = b == p ? float(std::cos(w * r)) : 0.0f;
                    buf.im[r][b] = b == p ? float(std::sin(w * r)) : 0.0f;
                }
            float hr[PS_MAX_HYBRID], hi[PS_MAX_HYBRID];
            buf.analyse(20, false, hr, hi);
            const int first = ps_layout_of(false).sub_first[p];
            const double e0 = hr[first] * hr[first] + hi[first] * hi[first];
            const double e1 = hr[first + 1] * hr[first + 1] + hi[first + 1] * hi[first + 1];
            // Even band: [0, pi] rises in frequency; odd band: [pi, 2pi] does, so 0.1 pi is its
            // top.
            const bool low_frequency = (p % 2 == 0) == (w < pi / 2);
            if (low_frequency)
                EXPECT_GT(e0, 100 * e1) << p << " " << w;
            else
                EXPECT_GT(e1, 100 * e0) << p << " " << w;
        }
}

TEST(HybridAnalysis, TablesMatchThePlainSums) {
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> u(-1, 1);
    static qmf_buffer buf;
    for (int r = 0; r < history + PS_MAX_SLOTS; ++r)
        for (int b = 0; b < PS_QMF_BANDS; ++b) buf.re[r][b] = u(rng), buf.im[r][b] = u(rng);
    for (bool is34 : {false, true})
        for (int n = 0; n < PS_MAX_SLOTS; n += 5) {
            float ar[PS_MAX_HYBRID], ai[PS_MAX_HYBRID], br[PS_MAX_HYBRID], bi[PS_MAX_HYBRID];
            buf.analyse(n, is34, ar, ai);
            buf.analyse(n, is34, br, bi, true);
            for (int k = 0; k < ps_layout_of(is34).bands; ++k) {
                EXPECT_NEAR(ar[k], br[k], 2e-6) << is34 << " " << k;
                EXPECT_NEAR(ai[k], bi[k], 2e-6) << is34 << " " << k;
            }
        }
}

// The centre frequencies agree with the parameter band maps: hybrid bands of one parameter band
// lie in one frequency range, and the mirrored (negative) bands share their partner's band.
TEST(HybridLayout, CentresFollowTheParameterBands) {
    for (bool is34 : {false, true}) {
        const ps_layout &lay = ps_layout_of(is34);
        for (int k = 0; k < lay.bands; ++k) {
            const double f = ps_hybrid_centre(is34, k);
            const bool negative =
                k == lay.negative[0] || k == lay.negative[1] || k == lay.negative[2];
            EXPECT_EQ(f < 0, negative) << is34 << " " << k;
        }
        // Mirrors: the negative band -f shares the parameter band of the band at +f.
        for (int k : lay.negative) {
            if (k < 0) continue;
            const double f = -ps_hybrid_centre(is34, k);
            int mirror = -1;
            for (int j = 0; j < lay.bands; ++j)
                if (std::fabs(ps_hybrid_centre(is34, j) - f) < 1e-9) mirror = j;
            ASSERT_GE(mirror, 0) << is34 << " " << k;
            EXPECT_EQ(lay.par[k], lay.par[mirror]) << is34 << " " << k;
        }
    }
    EXPECT_DOUBLE_EQ(ps_hybrid_centre(true, 12), 51 / 24.0);
    EXPECT_DOUBLE_EQ(ps_hybrid_centre(true, 23), 42 / 24.0);
    EXPECT_DOUBLE_EQ(ps_hybrid_centre(false, 10), 3.5);
}

} // namespace
