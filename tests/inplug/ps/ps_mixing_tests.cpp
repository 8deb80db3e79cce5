// Stereo mixing: the matrices give the coded level difference and correlation, IID 0 with ICC 1
// gives both sides equal to the mono signal (in time with it: the hybrid filters reach ahead),
// and a bad frame is mono.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "bit_writer.h"
#include "ps/ps_stages.h"
#include "ps/ps_tables.h"

namespace {

// With s and d uncorrelated and of equal power, the sides' power ratio is the IID and their
// normalised cross power the ICC; the total power is twice the mono power.
TEST(PsMixing, MatricesGiveTheCodedLevelDifferenceAndCorrelation) {
    for (int procedure = 0; procedure < 2; ++procedure)
        for (int fine = 0; fine < 2; ++fine) {
            const int limit = fine ? 15 : 7;
            for (int iid = -limit; iid <= limit; ++iid)
                for (int icc = 0; icc < 8; ++icc) {
                    float h[4];
                    ps_mixing_entries(fine, procedure, iid, icc, h);
                    const double pl = h[0] * h[0] + h[2] * h[2], pr = h[1] * h[1] + h[3] * h[3];
                    const double cross = h[0] * h[1] + h[2] * h[3];
                    const double db = fine ? ps_iid_fine_db[iid + 15] : ps_iid_coarse_db[iid + 7];
                    EXPECT_NEAR(pl + pr, 2.0, 1e-5);
                    EXPECT_NEAR(10 * std::log10(pl / pr), db, 2e-3)
                        << procedure << " " << fine << " " << iid << " " << icc;
                    // The second procedure holds the correlation at 0.05 or more.
                    const double rho = procedure ? std::max(0.05, double(ps_icc_rho[icc]))
                                                 : double(ps_icc_rho[icc]);
                    EXPECT_NEAR(cross / std::sqrt(pl * pr), rho, 1e-4)
                        << procedure << " " << fine << " " << iid << " " << icc;
                }
        }
    float h[4];
    ps_mixing_entries(false, false, 0, 0, h);
    EXPECT_FLOAT_EQ(h[0], 1.0f);
    EXPECT_FLOAT_EQ(h[1], 1.0f);
    EXPECT_FLOAT_EQ(h[2], 0.0f);
    EXPECT_FLOAT_EQ(h[3], 0.0f);
}

// Frames of noise, each run with the first six slots of the next as the slots ahead.
struct frame_run {
    static inline float re[PS_MAX_SLOTS][PS_QMF_BANDS], im[PS_MAX_SLOTS][PS_QMF_BANDS];
    static inline float rre[PS_MAX_SLOTS][PS_QMF_BANDS], rim[PS_MAX_SLOTS][PS_QMF_BANDS];
    float ahead_re[PS_HYBRID_DELAY][PS_AHEAD_BANDS], ahead_im[PS_HYBRID_DELAY][PS_AHEAD_BANDS];
    std::vector<float> next_re, next_im; // the next frame's input
    std::vector<float> in_re, in_im;     // this frame's input
    std::mt19937 rng{11};
    void make_next() {
        std::normal_distribution<float> g;
        next_re.resize(PS_MAX_SLOTS * PS_QMF_BANDS);
        next_im.resize(PS_MAX_SLOTS * PS_QMF_BANDS);
        for (float &v : next_re) v = g(rng);
        for (float &v : next_im) v = g(rng);
    }
    frame_run() { make_next(); }
    void fill() {
        in_re = next_re, in_im = next_im;
        make_next();
        for (int n = 0; n < PS_MAX_SLOTS; ++n)
            for (int p = 0; p < PS_QMF_BANDS; ++p) {
                re[n][p] = in_re[size_t(n * PS_QMF_BANDS + p)];
                im[n][p] = in_im[size_t(n * PS_QMF_BANDS + p)];
            }
        for (int j = 0; j < PS_HYBRID_DELAY; ++j)
            for (int p = 0; p < PS_AHEAD_BANDS; ++p) {
                ahead_re[j][p] = next_re[size_t(j * PS_QMF_BANDS + p)];
                ahead_im[j][p] = next_im[size_t(j * PS_QMF_BANDS + p)];
            }
    }
    void apply(ps_state &ps) { ps_apply(ps, re, im, rre, rim, PS_MAX_SLOTS, ahead_re, ahead_im); }
    // Largest |left - right| and |left - input| of the frame just run.
    void compare(double &lr, double &same) const {
        lr = same = 0;
        for (int n = 0; n < PS_MAX_SLOTS; ++n)
            for (int p = 0; p < PS_QMF_BANDS; ++p) {
                lr = std::max(
                    lr, double(std::fabs(re[n][p] - rre[n][p]) + std::fabs(im[n][p] - rim[n][p])));
                same = std::max(same,
                                double(std::fabs(re[n][p] - in_re[size_t(n * PS_QMF_BANDS + p)]) +
                                       std::fabs(im[n][p] - in_im[size_t(n * PS_QMF_BANDS + p)])));
            }
    }
};

// ps_data of one envelope with every IID index `iid` and every ICC index `icc` (20 bands).
bit_writer flat_frame(int iid, int icc) {
    bit_writer w;
    w.put(1, 1);
    w.put(1, 1), w.put(1, 3);
    w.put(1, 1), w.put(1, 3);
    w.put(0, 1);
    w.put(0, 1), w.put(1, 2);
    auto code = [&](ps_book book, int v) {
        const ps_codebook &b = ps_codebooks[book];
        for (int i = 0; i < b.code_count; ++i)
            if (b.codes[i].value == v) w.put(b.codes[i].code, b.codes[i].length);
    };
    w.put(0, 1);
    for (int b = 0; b < 20; ++b) code(PS_IID_DF_COARSE, b ? 0 : iid);
    w.put(0, 1);
    for (int b = 0; b < 20; ++b) code(PS_ICC_DF, b ? 0 : icc);
    return w;
}

TEST(PsMixing, Iid0Icc1GivesTheMonoSignalOnBothSides) {
    static ps_state ps;
    ps_init(ps);
    frame_run run;
    const bit_writer w = flat_frame(0, 0);
    for (int frame = 0; frame < 3; ++frame) {
        run.fill();
        ASSERT_TRUE(ps_read_data(ps, w.bytes.data(), w.bytes.size(), 0, w.bits));
        run.apply(ps);
        double lr, same;
        run.compare(lr, same);
        EXPECT_EQ(lr, 0.0) << frame;
        // The first frame's first slots reach back to silence.
        if (frame > 0) {
            EXPECT_LT(same, 1e-5) << frame;
        }
    }
}

TEST(PsMixing, StrongIidMovesTheSignalToOneSideAndABadFrameIsMono) {
    static ps_state ps;
    ps_init(ps);
    frame_run run;
    const bit_writer left = flat_frame(7, 0); // +25 dB, fully correlated
    auto powers = [&](double &pl, double &pr) {
        pl = pr = 0;
        for (int n = 0; n < PS_MAX_SLOTS; ++n)
            for (int p = 0; p < PS_QMF_BANDS; ++p) {
                pl += run.re[n][p] * run.re[n][p] + run.im[n][p] * run.im[n][p];
                pr += run.rre[n][p] * run.rre[n][p] + run.rim[n][p] * run.rim[n][p];
            }
    };
    for (int frame = 0; frame < 3; ++frame) {
        run.fill();
        ASSERT_TRUE(ps_read_data(ps, left.bytes.data(), left.bytes.size(), 0, left.bits));
        run.apply(ps);
    }
    double pl, pr;
    powers(pl, pr);
    EXPECT_NEAR(10 * std::log10(pl / pr), 25.0, 0.01);
    // A frame cut short: mono throughout, the same on both sides.
    run.fill();
    EXPECT_FALSE(ps_read_data(ps, left.bytes.data(), left.bytes.size(), 0, left.bits - 3));
    run.apply(ps);
    double lr, same;
    run.compare(lr, same);
    EXPECT_EQ(lr, 0.0);
    EXPECT_LT(same, 1e-5);
    EXPECT_EQ(ps.bad_frames, 1);
    // The next good frame moves back from mono to the parameters across the frame.
    run.fill();
    ASSERT_TRUE(ps_read_data(ps, left.bytes.data(), left.bytes.size(), 0, left.bits));
    run.apply(ps);
    powers(pl, pr);
    EXPECT_GT(10 * std::log10(pl / pr), 3.0);
    EXPECT_LT(10 * std::log10(pl / pr), 25.0);
}

// A frame without ps_data holds the parameters: the same stereo as the frame before.
TEST(PsMixing, FrameWithoutDataHoldsTheParameters) {
    static ps_state ps;
    ps_init(ps);
    frame_run run;
    const bit_writer w = flat_frame(-5, 3);
    for (int frame = 0; frame < 4; ++frame) {
        run.fill();
        if (frame < 2) {
            ASSERT_TRUE(ps_read_data(ps, w.bytes.data(), w.bytes.size(), 0, w.bits));
        }
        run.apply(ps);
        if (frame == 0) continue;
        double pl = 0, pr = 0;
        for (int n = 0; n < PS_MAX_SLOTS; ++n)
            for (int p = 0; p < PS_QMF_BANDS; ++p) {
                pl += run.re[n][p] * run.re[n][p] + run.im[n][p] * run.im[n][p];
                pr += run.rre[n][p] * run.rre[n][p] + run.rim[n][p] * run.rim[n][p];
            }
        EXPECT_NEAR(10 * std::log10(pl / pr), -14.0, 0.5) << frame;
    }
}

} // namespace

namespace {

// Fine IID indices held into a frame whose header switches to the coarse steps (a fuzzer's
// find): they meet the coarse range at its limit, +25 dB, instead of reading past its table.
TEST(PsMixing, HeldFineIndicesMeetACoarseHeaderAtItsLimit) {
    static ps_state ps;
    ps_init(ps);
    frame_run run;
    auto code = [](bit_writer &w, ps_book book, int v) {
        const ps_codebook &b = ps_codebooks[book];
        for (int i = 0; i < b.code_count; ++i)
            if (b.codes[i].value == v) w.put(b.codes[i].code, b.codes[i].length);
    };
    bit_writer fine;
    fine.put(1, 1), fine.put(1, 1), fine.put(4, 3), fine.put(0, 1), fine.put(0, 1); // fine, 20
    fine.put(0, 1), fine.put(1, 2), fine.put(0, 1);
    for (int b = 0; b < 20; ++b) code(fine, PS_IID_DF_FINE, b ? 0 : 15); // +50 dB everywhere
    bit_writer coarse;
    coarse.put(1, 1), coarse.put(1, 1), coarse.put(1, 3), coarse.put(0, 1), coarse.put(0, 1);
    coarse.put(0, 1), coarse.put(0, 2); // no envelopes: the last values held
    for (int frame = 0; frame < 3; ++frame) {
        run.fill();
        const bit_writer &w = frame == 0 ? fine : coarse;
        ASSERT_TRUE(ps_read_data(ps, w.bytes.data(), w.bytes.size(), 0, w.bits));
        run.apply(ps);
    }
    double pl = 0, pr = 0;
    for (int n = 0; n < PS_MAX_SLOTS; ++n)
        for (int p = 0; p < PS_QMF_BANDS; ++p) {
            pl += run.re[n][p] * run.re[n][p] + run.im[n][p] * run.im[n][p];
            pr += run.rre[n][p] * run.rre[n][p] + run.rim[n][p] * run.rim[n][p];
        }
    EXPECT_NEAR(10 * std::log10(pl / pr), 25.0, 0.01);
}

} // namespace

namespace {

void put_code(bit_writer &w, ps_book book, int v) {
    const ps_codebook &b = ps_codebooks[book];
    for (int i = 0; i < b.code_count; ++i)
        if (b.codes[i].value == v) w.put(b.codes[i].code, b.codes[i].length);
}

// One envelope of zero IID and ICC index 0 in `bands` bands (20 or 34), with every OPD index
// `opd` and IPD 0 in the extension when opd >= 0.
bit_writer unit_frame(int bands, int opd) {
    const int mode = bands == 34 ? 2 : 1;
    bit_writer w;
    w.put(1, 1), w.put(1, 1), w.put(uint32_t(mode), 3), w.put(1, 1), w.put(uint32_t(mode), 3);
    w.put(opd >= 0, 1);
    w.put(0, 1), w.put(1, 2);
    w.put(0, 1);
    for (int b = 0; b < bands; ++b) put_code(w, PS_IID_DF_COARSE, 0);
    w.put(0, 1);
    for (int b = 0; b < bands; ++b) put_code(w, PS_ICC_DF, 0);
    if (opd >= 0) {
        bit_writer e;
        e.put(0, 2), e.put(1, 1);
        const int phases = bands == 34 ? 17 : 11;
        e.put(0, 1);
        for (int b = 0; b < phases; ++b) put_code(e, PS_IPD_DF, 0);
        e.put(0, 1);
        for (int b = 0; b < phases; ++b) put_code(e, PS_OPD_DF, b ? 0 : opd);
        e.put(0, 1);
        const int size = int((e.bits + 7) / 8);
        w.put(uint32_t(size), 4);
        for (uint64_t i = 0; i < e.bits; ++i) w.put((e.bytes[i / 8] >> (7 - i % 8)) & 1, 1);
        w.put(0, int(size * 8 - int(e.bits)));
    }
    return w;
}

// Switching between the 20- and 34-band layouts from frame to frame, with IID 0 and ICC 1: both
// sides stay the mono signal, through every switch.
TEST(PsMixing, LayoutSwitchesKeepTheMonoSignal) {
    static ps_state ps;
    ps_init(ps);
    frame_run run;
    const bit_writer f20 = unit_frame(20, -1), f34 = unit_frame(34, -1);
    for (int frame = 0; frame < 6; ++frame) {
        run.fill();
        const bit_writer &w = frame % 2 ? f34 : f20;
        ASSERT_TRUE(ps_read_data(ps, w.bytes.data(), w.bytes.size(), 0, w.bits));
        run.apply(ps);
        EXPECT_EQ(ps.is34, frame % 2 == 1);
        double lr, same;
        run.compare(lr, same);
        EXPECT_EQ(lr, 0.0) << frame;
        if (frame > 0) {
            EXPECT_LT(same, 1e-5) << frame;
        }
    }
}

// OPD of a quarter turn (and no IPD) turns both sides by it in the bands with phases, once the
// smoothing has the same index three envelopes running; above those bands nothing turns.
TEST(PsMixing, OpdTurnsBothSidesInTheBandsWithPhases) {
    static ps_state ps;
    ps_init(ps);
    frame_run run;
    const bit_writer w = unit_frame(34, 2);
    for (int frame = 0; frame < 4; ++frame) {
        run.fill();
        ASSERT_TRUE(ps_read_data(ps, w.bytes.data(), w.bytes.size(), 0, w.bits));
        run.apply(ps);
    }
    // QMF band 5 is hybrid band 32, parameter band 16 (the last with phases); band 6 is 33.
    double turned = 0, kept = 0;
    for (int n = 0; n < PS_MAX_SLOTS; ++n) {
        const size_t at = size_t(n * PS_QMF_BANDS);
        turned = std::max(turned, double(std::fabs(run.re[n][5] + run.in_im[at + 5]) +
                                         std::fabs(run.im[n][5] - run.in_re[at + 5]) +
                                         std::fabs(run.rre[n][5] + run.in_im[at + 5]) +
                                         std::fabs(run.rim[n][5] - run.in_re[at + 5])));
        kept = std::max(kept, double(std::fabs(run.re[n][6] - run.in_re[at + 6]) +
                                     std::fabs(run.rim[n][6] - run.in_im[at + 6])));
    }
    EXPECT_LT(turned, 1e-5);
    EXPECT_LT(kept, 1e-5);
}

} // namespace

namespace {

// Variable borders: the matrix reaches each envelope's values at its border slot (here +25 dB at
// slot 9, -25 dB at slot 25) and holds the last ones to the frame's end.
TEST(PsMixing, VariableBordersReachTheirValuesAtTheirSlots) {
    static ps_state ps;
    ps_init(ps);
    frame_run run;
    const bit_writer flat = flat_frame(0, 0);
    bit_writer var;
    var.put(0, 1);                // the header held
    var.put(1, 1), var.put(1, 2); // variable borders, two envelopes
    var.put(9, 5), var.put(25, 5);
    var.put(0, 1);
    for (int b = 0; b < 20; ++b) put_code(var, PS_IID_DF_COARSE, b ? 0 : 7);
    var.put(0, 1);
    for (int b = 0; b < 20; ++b) put_code(var, PS_IID_DF_COARSE, b ? 0 : -7);
    var.put(0, 1);
    for (int b = 0; b < 20; ++b) put_code(var, PS_ICC_DF, 0);
    var.put(1, 1);
    for (int b = 0; b < 20; ++b) put_code(var, PS_ICC_DT, 0);
    for (int frame = 0; frame < 3; ++frame) {
        run.fill();
        const bit_writer &w = frame < 2 ? flat : var;
        ASSERT_TRUE(ps_read_data(ps, w.bytes.data(), w.bytes.size(), 0, w.bits));
        run.apply(ps);
    }
    auto ratio_db = [&](int n) {
        double pl = 0, pr = 0;
        for (int p = 0; p < PS_QMF_BANDS; ++p) {
            pl += run.re[n][p] * run.re[n][p] + run.im[n][p] * run.im[n][p];
            pr += run.rre[n][p] * run.rre[n][p] + run.rim[n][p] * run.rim[n][p];
        }
        return 10 * std::log10(pl / pr);
    };
    EXPECT_NEAR(ratio_db(9), 25.0, 0.01);
    EXPECT_GT(ratio_db(5), 3.0);
    EXPECT_LT(ratio_db(5), 25.0);
    EXPECT_NEAR(ratio_db(25), -25.0, 0.01);
    EXPECT_NEAR(ratio_db(31), -25.0, 0.01);
}

} // namespace
