// The QMF banks' forms of every level against the plain form: the same floats, bit for bit, over
// frames of every pass remainder (slot counts that are not a multiple of the lanes) and long
// enough for both rings to wrap many times; and the plain form against the plain sums.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "filterbank/qmf.h"
#include "vector_levels.h"

namespace {

class QmfLevel : public VectorLevelTest {};

TEST_P(QmfLevel, FormsGiveThePlainFloats) {
    const qmf_forms &plain = qmf_forms_at(vector_level::plain);
    const qmf_forms &forms = qmf_forms_at(level());
    ASSERT_EQ(forms.level, level());
    qmf_analysis_state a{}, a_plain{};
    qmf_synthesis_state s{}, s_plain{};
    qmf_analysis_reset(a);
    qmf_analysis_reset(a_plain);
    qmf_synthesis_reset(s);
    qmf_synthesis_reset(s_plain);
    std::mt19937 rng(26);
    std::uniform_real_distribution<float> value(-32768.0f, 32768.0f);
    const int counts[] = {32, 1, 5, 13, 32, 7, 8, 32, 3, 32};
    for (int round = 0; round < 40; ++round) {
        const int slots = counts[round % 10];
        SCOPED_TRACE(testing::Message() << "round " << round << ", " << slots << " slots");
        std::vector<float> in(size_t(32 * slots));
        for (float &x : in) x = value(rng) * (round % 3 == 0 ? 1e-3f : 1.0f);
        std::vector<float> re(size_t(32 * slots)), im(re.size()), re_p(re.size()), im_p(re.size());
        auto rows32 = [](std::vector<float> &v) {
            return reinterpret_cast<float(*)[32]>(v.data());
        };
        forms.analysis(a, in.data(), slots, rows32(re), rows32(im));
        plain.analysis(a_plain, in.data(), slots, rows32(re_p), rows32(im_p));
        ASSERT_EQ(0, std::memcmp(re.data(), re_p.data(), re.size() * sizeof(float)));
        ASSERT_EQ(0, std::memcmp(im.data(), im_p.data(), im.size() * sizeof(float)));
        // All 64 synthesis bands: the analysis bands and a scaled mirror of them.
        std::vector<float> xr(size_t(64 * slots)), xi(xr.size());
        for (int l = 0; l < slots; ++l)
            for (int k = 0; k < 32; ++k) {
                xr[size_t(64 * l + k)] = re[size_t(32 * l + k)];
                xi[size_t(64 * l + k)] = im[size_t(32 * l + k)];
                xr[size_t(64 * l + 63 - k)] = 0.5f * re[size_t(32 * l + k)];
                xi[size_t(64 * l + 63 - k)] = -0.25f * im[size_t(32 * l + k)];
            }
        auto rows64 = [](const std::vector<float> &v) {
            return reinterpret_cast<const float(*)[64]>(v.data());
        };
        std::vector<float> out(size_t(64 * slots)), out_p(out.size());
        forms.synthesis(s, rows64(xr), rows64(xi), slots, out.data());
        plain.synthesis(s_plain, rows64(xr), rows64(xi), slots, out_p.data());
        ASSERT_EQ(0, std::memcmp(out.data(), out_p.data(), out.size() * sizeof(float)));
    }
}

INSTANTIATE_VECTOR_LEVELS(QmfLevel);

// The plain form (and so every form) against the sums in double, slot for slot, with every
// band in use, and the frame calls against the slot calls.
TEST(QmfForms, PlainFormMatchesTheSumsAndTheSlotCalls) {
    const qmf_forms &plain = qmf_forms_at(vector_level::plain);
    qmf_analysis_state a{}, a_ref{}, a_slot{};
    qmf_synthesis_state s{}, s_ref{}, s_slot{};
    for (qmf_analysis_state *x : {&a, &a_ref, &a_slot}) qmf_analysis_reset(*x);
    for (qmf_synthesis_state *x : {&s, &s_ref, &s_slot}) qmf_synthesis_reset(*x);
    std::mt19937 rng(27);
    std::uniform_real_distribution<float> value(-32768.0f, 32768.0f);
    double worst_a = 0, worst_s = 0, peak_a = 0, peak_s = 0;
    for (int frame = 0; frame < 6; ++frame) {
        float in[32 * 32], re[32][32], im[32][32];
        for (float &x : in) x = value(rng);
        plain.analysis(a, in, 32, re, im);
        float xr[32][64], xi[32][64], out[32 * 64];
        for (int l = 0; l < 32; ++l) {
            float rr[32], ri[32], sr[32], si[32];
            qmf_analysis_slot_reference(a_ref, in + 32 * l, rr, ri);
            qmf_analysis_slot(a_slot, in + 32 * l, sr, si);
            for (int k = 0; k < 32; ++k) {
                worst_a = std::max(worst_a, double(std::fabs(re[l][k] - rr[k])));
                worst_a = std::max(worst_a, double(std::fabs(im[l][k] - ri[k])));
                peak_a = std::max(peak_a, double(std::fabs(rr[k])));
                ASSERT_EQ(re[l][k], sr[k]);
                ASSERT_EQ(im[l][k], si[k]);
                xr[l][k] = rr[k];
                xi[l][k] = ri[k];
                xr[l][63 - k] = -0.75f * rr[k];
                xi[l][63 - k] = 0.5f * ri[k];
            }
        }
        plain.synthesis(s, xr, xi, 32, out);
        for (int l = 0; l < 32; ++l) {
            float ref[64], slot[64];
            qmf_synthesis_slot_reference(s_ref, xr[l], xi[l], ref);
            qmf_synthesis_slot(s_slot, xr[l], xi[l], 64, slot);
            for (int k = 0; k < 64; ++k) {
                worst_s = std::max(worst_s, double(std::fabs(out[64 * l + k] - ref[k])));
                peak_s = std::max(peak_s, double(std::fabs(ref[k])));
                ASSERT_EQ(out[64 * l + k], slot[k]);
            }
        }
    }
    // Float rounding of sums of some hundred terms: within 2e-6 of the largest value.
    EXPECT_LT(worst_a, 2e-6 * peak_a);
    EXPECT_LT(worst_s, 2e-6 * peak_s);
    std::printf("analysis: worst %.3g of peak %.3g; synthesis: worst %.3g of peak %.3g\n", worst_a,
                peak_a, worst_s, peak_s);
}

} // namespace
