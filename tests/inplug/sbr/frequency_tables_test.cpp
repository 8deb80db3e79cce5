// Frequency band tables of headers worked out by hand, the headers no table can be made of, and
// the codebook trees.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "sbr/sbr_decoder.h"
#include "sbr/sbr_tables.h"

namespace {

sbr_header linear_header() {
    sbr_header h{};
    h.start_freq = 5; // k0 = 12 + 2 at 44.1 kHz
    h.stop_freq = 4;  // k2 = 23 + the four smallest stop steps (2 2 2 2) = 31
    h.freq_scale = 0;
    h.alter_scale = 0;
    h.noise_bands = 2;
    h.limiter_bands = 2;
    h.limiter_gains = 2;
    h.interpol_freq = 1;
    h.smoothing_mode = 1;
    return h;
}

std::vector<int> list(const uint8_t *v, int n) {
    return std::vector<int>(v, v + n);
}

} // namespace

TEST(SbrFrequencyTables, LinearScaleWorkedByHand) {
    sbr_freq_tables t{};
    ASSERT_TRUE(sbr_make_freq_tables(linear_header(), 44100, t));
    EXPECT_EQ(t.k0, 14);
    EXPECT_EQ(t.k2, 31);
    // 16 bands of one, the odd band left over widening the last.
    ASSERT_EQ(t.n_master, 16);
    EXPECT_EQ(t.f_master[0], 14);
    EXPECT_EQ(t.f_master[15], 29);
    EXPECT_EQ(t.f_master[16], 31);
    EXPECT_EQ(t.kx, 14);
    EXPECT_EQ(t.m, 17);
    EXPECT_EQ(t.n[1], 16);
    EXPECT_EQ(list(t.f_table[0], t.n[0] + 1),
              (std::vector<int>{14, 16, 18, 20, 22, 24, 26, 28, 31}));
    // round(2 log2(31 / 14)) = 2 noise bands over the low table's halves.
    EXPECT_EQ(list(t.f_noise, t.n_q + 1), (std::vector<int>{14, 22, 31}));
    // goalSb 46 lies above the range: two patches, 2..13 to 14..25 and 8..12 to 26..30.
    ASSERT_EQ(t.num_patches, 2);
    EXPECT_EQ(t.patch_subbands[0], 12);
    EXPECT_EQ(t.patch_start[0], 2);
    EXPECT_EQ(t.patch_subbands[1], 5);
    EXPECT_EQ(t.patch_start[1], 8);
    // Two limiter bands an octave: the low table and the patch border 26, thinned where a band
    // would be under 0.49 / 2 octaves (keeping the patch borders).
    EXPECT_EQ(list(t.f_lim, t.n_lim + 1), (std::vector<int>{14, 18, 26, 31}));
}

TEST(SbrFrequencyTables, OneLimiterBandAndOddHighTable) {
    sbr_header h = linear_header();
    h.limiter_bands = 0;
    h.xover_band = 1; // 15 high bands: the low table takes every second from the first
    sbr_freq_tables t{};
    ASSERT_TRUE(sbr_make_freq_tables(h, 44100, t));
    EXPECT_EQ(t.kx, 15);
    EXPECT_EQ(t.n[1], 15);
    EXPECT_EQ(list(t.f_table[0], t.n[0] + 1),
              (std::vector<int>{15, 16, 18, 20, 22, 24, 26, 28, 31}));
    EXPECT_EQ(list(t.f_lim, t.n_lim + 1), (std::vector<int>{15, 31}));
}

TEST(SbrFrequencyTables, LogarithmicScaleIsOrderedAndInRange) {
    // Every header of the usual rates either makes tables that hold together or is refused.
    int made = 0;
    for (const int rate : {22050, 32000, 44100, 48000, 88200, 96000})
        for (int start = 0; start < 16; ++start)
            for (int stop = 0; stop < 16; ++stop)
                for (int scale = 0; scale < 4; ++scale)
                    for (int alter = 0; alter < 2; ++alter) {
                        sbr_header h = linear_header();
                        h.start_freq = uint8_t(start);
                        h.stop_freq = uint8_t(stop);
                        h.freq_scale = uint8_t(scale);
                        h.alter_scale = uint8_t(alter);
                        sbr_freq_tables t{};
                        if (!sbr_make_freq_tables(h, rate, t)) continue;
                        ++made;
                        for (int k = 0; k < t.n_master; ++k)
                            ASSERT_LT(t.f_master[k], t.f_master[k + 1]);
                        ASSERT_LE(t.kx, 32);
                        ASSERT_LE(t.kx + t.m, 64);
                        ASSERT_GE(t.num_patches, 1);
                        int covered = t.kx;
                        for (int p = 0; p < t.num_patches; ++p) {
                            ASSERT_LE(t.patch_start[p] + t.patch_subbands[p], t.kx);
                            covered += t.patch_subbands[p];
                        }
                        ASSERT_LE(covered, t.kx + t.m);
                        ASSERT_GE(t.n_lim, 1);
                        for (int k = 0; k < t.n_lim; ++k) ASSERT_LT(t.f_lim[k], t.f_lim[k + 1]);
                    }
    EXPECT_GT(made, 1000);
}

TEST(SbrFrequencyTables, RefusedHeaders) {
    sbr_freq_tables t{};
    sbr_header h = linear_header();
    EXPECT_FALSE(sbr_make_freq_tables(h, 12000, t)); // no SBR rate
    h.xover_band = 7;
    h.start_freq = 15;
    h.stop_freq = 0; // k2 below k0
    EXPECT_FALSE(sbr_make_freq_tables(h, 44100, t));
}

TEST(SbrCodebooks, EveryTreeIsCompleteAndReachesEveryValue) {
    for (int b = 0; b < SBR_BOOK_COUNT; ++b) {
        SCOPED_TRACE(b);
        const sbr_codebook &book = sbr_codebooks[b];
        std::vector<int> seen(size_t(2 * book.lav + 1), 0);
        // Walk the tree: every entry is a node further on or a leaf.
        double kraft = 0;
        std::vector<std::pair<int, int>> stack{{0, 0}};
        while (!stack.empty()) {
            const auto [node, depth] = stack.back();
            stack.pop_back();
            for (int bit = 0; bit < 2; ++bit) {
                const int next = book.nodes[node][bit];
                if (next < 0) {
                    seen[size_t(-next - 1)] += 1;
                    kraft += std::ldexp(1.0, -(depth + 1));
                } else {
                    ASSERT_GT(next, node);
                    ASSERT_LT(next, book.node_count);
                    stack.push_back({next, depth + 1});
                }
            }
        }
        EXPECT_EQ(kraft, 1.0);
        for (int v : seen) EXPECT_EQ(v, 1);
    }
}
