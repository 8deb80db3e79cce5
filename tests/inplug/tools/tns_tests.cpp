// Temporal noise shaping: limits, coefficient decoding and the all-pole filter over band ranges.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <random>
#include <vector>

#include "syntax/codebook_ids.h"
#include "syntax/window_info.h"
#include "tools/tns.h"
#include "vector_levels.h"

namespace {

constexpr int rate_44100 = 4;

// The filter as written in ISO/IEC 13818-7: an explicit state shifted at every line.
void reference_filter(float *lines, int count, int step, const float *lpc, int order) {
    double s[32] = {};
    int pos = step < 0 ? count - 1 : 0;
    for (int n = 0; n < count; ++n, pos += step) {
        double y = lines[pos];
        for (int j = 0; j < order; ++j) y -= double(lpc[j + 1]) * s[j];
        const float yf = float(y);
        for (int j = order - 1; j > 0; --j) s[j] = s[j - 1];
        if (order > 0) s[0] = yf;
        lines[pos] = yf;
    }
}

std::vector<float> random_lines(int n, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> d(-1000.0f, 1000.0f);
    std::vector<float> v(n);
    for (float &x : v) x = d(rng);
    return v;
}

// A filter whose coefficients are all non-zero: indices of +-1 keep every reflection coefficient
// near 0.2, so any order stays stable.
tns_filter make_filter(int low, int high, int order, int direction) {
    tns_filter f{};
    f.low_band = low;
    f.high_band = high;
    f.order = order;
    f.direction = direction;
    for (int i = 0; i < 32; ++i) f.coef[i] = int16_t(i % 2 ? -1 : 1);
    return f;
}

tns_window one_filter_window(const tns_filter &f, int coef_res = 4) {
    tns_window w{};
    w.n_filt = 1;
    w.coef_res = coef_res;
    w.filters[0] = f;
    return w;
}

class TnsLevel : public VectorLevelTest {};

// The form of every level the processor runs, each order its limits let through.
TEST_P(TnsLevel, MatchesTheDirectForm) {
    const vector_level level = GetParam();
    SCOPED_TRACE(vector_level_name(level));
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> idx(-8, 7);
    for (int order = 1; order <= 21; ++order) {
        for (int step : {1, -1}) {
            for (int count : {1, order - 1, 3 * order + 5, 1024}) {
                if (count <= 0) continue;
                int16_t coef[32];
                for (int i = 0; i < order; ++i) coef[i] = int16_t(idx(rng));
                float lpc[33];
                tns_coefs_to_lpc(order, 4, coef, lpc);
                std::vector<float> a = random_lines(count, unsigned(order * 100 + count));
                std::vector<float> b = a;
                tns_run_filter_at(level, a.data(), count, step, lpc, order);
                reference_filter(b.data(), count, step, lpc, order);
                for (int i = 0; i < count; ++i)
                    ASSERT_EQ(a[i], b[i]) << "order " << order << " step " << step << " line " << i;
            }
        }
    }
}

TEST(TnsCoefficients, DecodeIndicesAndStepUp) {
    // q+ = (c - 0.5) 2/pi and q- = (c + 0.5) 2/pi with c = 2^(coef_res - 1).
    const double pi = std::numbers::pi;
    const int16_t coef[2] = {7, -3};
    float lpc[3];
    tns_coefs_to_lpc(1, 4, coef, lpc);
    EXPECT_EQ(lpc[0], 1.0f);
    EXPECT_FLOAT_EQ(lpc[1], float(std::sin(7.0 / float(7.5 * 2 / pi))));

    tns_coefs_to_lpc(2, 4, coef, lpc);
    const float k1 = float(std::sin(7.0 / float(7.5 * 2 / pi)));
    const float k2 = float(std::sin(-3.0 / float(8.5 * 2 / pi)));
    EXPECT_EQ(lpc[0], 1.0f);
    EXPECT_FLOAT_EQ(lpc[1], float(double(k1) + double(k2) * k1));
    EXPECT_FLOAT_EQ(lpc[2], k2);

    const int16_t coef3[1] = {-4}; // coef_res 3: c = 4, q- = 4.5 2/pi
    tns_coefs_to_lpc(1, 3, coef3, lpc);
    EXPECT_FLOAT_EQ(lpc[1], float(std::sin(-4.0 / float(4.5 * 2 / pi))));
}

// Every order and both resolutions, random indices over the whole range: the same bits as the
// recursion through a working copy.
TEST(TnsCoefficients, InPlaceStepUpEqualsReference) {
    std::mt19937 rng(23);
    for (int order = 0; order <= 32; ++order)
        for (int coef_res : {3, 4})
            for (int trial = 0; trial < 50; ++trial) {
                int16_t coef[32];
                const int half = 1 << (coef_res - 1);
                for (int i = 0; i < 32; ++i)
                    coef[i] = int16_t(int(rng() % unsigned(2 * half)) - half);
                float fast[33], plain[33];
                tns_coefs_to_lpc(order, coef_res, coef, fast);
                tns_coefs_to_lpc_reference(order, coef_res, coef, plain);
                for (int i = 0; i <= order; ++i)
                    ASSERT_EQ(std::memcmp(&fast[i], &plain[i], sizeof(float)), 0)
                        << "order " << order << " res " << coef_res << " coefficient " << i;
            }
}

TEST(TnsLimits, BandAndOrderLimits) {
    EXPECT_EQ(tns_band_limit(4, 1), 42);
    EXPECT_EQ(tns_band_limit(4, 0), 14);
    EXPECT_EQ(tns_band_limit(0, 1), 31);
    EXPECT_EQ(tns_band_limit(2, 0), 10);
    EXPECT_EQ(tns_band_limit(5, 1), 51);
    EXPECT_EQ(tns_band_limit(11, 1), 39);
    EXPECT_EQ(tns_band_limit(12, 1), 0);
    EXPECT_EQ(tns_band_limit(15, 0), 0);

    const int long_limit[6] = {0, 20, 12, 12, 12, 0}; // by object type: Main 20, LC/SSR/LTP 12
    for (int object_type = 0; object_type < 6; ++object_type) {
        EXPECT_EQ(tns_order_limit(object_type, 1), long_limit[object_type]);
        EXPECT_EQ(tns_order_limit(object_type, 0), 7);
    }
}

struct long_window_fixture {
    band_layouts layouts{};
    std::vector<float> lines = random_lines(1024, 11);
    long_window_fixture() { build_window_info(layouts, rate_44100); }
    const int16_t *tops() const { return layouts.long_info.band_tops[0]; }
};

// Expected result: the reference filter of the given order over lines [start, end).
std::vector<float> expected_run(std::vector<float> v, const tns_filter &f, int coef_res, int order,
                                int start, int end) {
    float lpc[33];
    tns_coefs_to_lpc(order, coef_res, f.coef, lpc);
    reference_filter(v.data() + start, end - start, f.direction == 1 ? -1 : 1, lpc, order);
    return v;
}

TEST(TnsWindow, RangeIsCutByTheBandLimitAndMaxSfb) {
    long_window_fixture fx;
    tns_window w{};
    w.n_filt = 3;
    w.coef_res = 4;
    w.filters[0] = make_filter(39, 49, 4, 0);
    w.filters[1] = make_filter(29, 39, 3, 1);
    w.filters[2] = make_filter(19, 29, 2, 0);
    std::vector<float> v = fx.lines;
    tns_apply_window(v.data(), 49, fx.tops(), 1, w, rate_44100, 2);

    // (39, 49) becomes bands 39 to 41, lines 640 to 735.
    ASSERT_EQ(fx.tops()[38], 640);
    ASSERT_EQ(fx.tops()[41], 736);
    std::vector<float> want = expected_run(fx.lines, w.filters[0], 4, 4, 640, 736);
    want = expected_run(want, w.filters[1], 4, 3, fx.tops()[28], 640);
    want = expected_run(want, w.filters[2], 4, 2, fx.tops()[18], fx.tops()[28]);
    for (int i = 0; i < 1024; ++i) ASSERT_EQ(v[i], want[i]) << "line " << i;
    for (int i = 736; i < 1024; ++i) ASSERT_EQ(v[i], fx.lines[i]);
    EXPECT_NE(v[700], fx.lines[700]);

    // max_sfb 35 cuts the second filter to bands 29 to 34 and removes the first.
    v = fx.lines;
    tns_apply_window(v.data(), 35, fx.tops(), 1, w, rate_44100, 2);
    want = expected_run(fx.lines, w.filters[1], 4, 3, fx.tops()[28], fx.tops()[34]);
    want = expected_run(want, w.filters[2], 4, 2, fx.tops()[18], fx.tops()[28]);
    for (int i = 0; i < 1024; ++i) ASSERT_EQ(v[i], want[i]) << "line " << i;
}

TEST(TnsWindow, OrderIsCutByObjectType) {
    long_window_fixture fx;
    const tns_filter f = make_filter(10, 30, 25, 0);
    const tns_window w = one_filter_window(f);
    const int start = fx.tops()[9], end = fx.tops()[29];
    for (int object_type : {1, 2, 3, 4}) {
        SCOPED_TRACE(object_type);
        std::vector<float> v = fx.lines;
        tns_apply_window(v.data(), 49, fx.tops(), 1, w, rate_44100, object_type);
        const int order = tns_order_limit(object_type, 1);
        const std::vector<float> want =
            order ? expected_run(fx.lines, f, 4, order, start, end) : fx.lines;
        for (int i = 0; i < 1024; ++i) ASSERT_EQ(v[i], want[i]) << "line " << i;
    }
    // Short windows: order 7 at most, whatever the object type.
    band_layouts layouts{};
    build_window_info(layouts, rate_44100);
    const int16_t *short_tops = layouts.short_info.band_tops[0];
    const tns_filter sf = make_filter(0, 14, 7, 0);
    std::vector<float> v(fx.lines.begin(), fx.lines.begin() + 128);
    tns_apply_window(v.data(), 14, short_tops, 0, one_filter_window(sf), rate_44100, 4);
    std::vector<float> ref(fx.lines.begin(), fx.lines.begin() + 128);
    ref = expected_run(ref, sf, 4, 7, 0, 128);
    for (int i = 0; i < 128; ++i) ASSERT_EQ(v[i], ref[i]) << "line " << i;
}

TEST(TnsWindow, NegativeLowBandStartsAtLineZeroAndDirectionOneRunsDown) {
    long_window_fixture fx;
    const int end = fx.tops()[4]; // bands 0 to 4
    for (int direction : {0, 1}) {
        SCOPED_TRACE(direction);
        const tns_filter f = make_filter(-3, 5, 3, direction);
        std::vector<float> v = fx.lines;
        tns_apply_window(v.data(), 49, fx.tops(), 1, one_filter_window(f), rate_44100, 1);
        const std::vector<float> want = expected_run(fx.lines, f, 4, 3, 0, end);
        for (int i = 0; i < 1024; ++i) ASSERT_EQ(v[i], want[i]) << "line " << i;
        // The first line a run meets passes unchanged (zero state): the lowest going up, the
        // highest going down.
        const int first = direction ? end - 1 : 0;
        const int last = direction ? 0 : end - 1;
        EXPECT_EQ(v[first], fx.lines[first]);
        EXPECT_NE(v[last], fx.lines[last]);
    }
}

TEST(TnsChangesSpectrum, OnlyFiltersThatRunCount) {
    band_layouts layouts{};
    build_window_info(layouts, rate_44100);
    struct entry {
        const char *what;
        int n_filt, low, high, order, max_sfb, object_type, is_short;
        bool changes;
    };
    const entry cases[] = {
        {"no filter", 0, 0, 49, 4, 49, 1, 0, false},
        {"order 0", 1, 0, 49, 0, 49, 1, 0, false},
        {"high band 0", 1, -5, 0, 4, 49, 1, 0, false},
        {"max_sfb 0", 1, 0, 49, 4, 0, 1, 0, false},
        {"range above the limit", 1, 42, 49, 4, 49, 1, 0, false},
        {"long at object type 0", 1, 0, 49, 4, 49, 0, 0, false},
        {"long at object type 2", 1, 40, 49, 4, 49, 2, 0, true},
        {"short window 5 at object type 0", 1, 0, 14, 2, 14, 0, 1, true},
        {"inverted range", 1, 20, 10, 4, 49, 1, 0, false},
    };
    for (const entry &c : cases) {
        SCOPED_TRACE(c.what);
        tns_info tns{};
        const window_info &info = c.is_short ? layouts.short_info : layouts.long_info;
        tns.num_windows = info.num_windows;
        tns_window &w = tns.windows[c.is_short ? 5 : 0];
        w.n_filt = c.n_filt;
        w.coef_res = 4;
        w.filters[0] = make_filter(c.low, c.high, c.order, 0);
        EXPECT_EQ(tns_changes_spectrum(tns, c.max_sfb, info, rate_44100, c.object_type), c.changes);

        // Agrees with what tns_apply_window does to a window.
        std::vector<float> v = random_lines(1024, 3);
        const std::vector<float> orig = v;
        const int w_index = c.is_short ? 5 : 0;
        tns_apply_window(v.data() + 128 * w_index, c.max_sfb, info.band_tops[w_index], info.is_long,
                         w, rate_44100, c.object_type);
        EXPECT_EQ(v != orig, c.changes);
    }
}

} // namespace

// Two filters side by side, at every level, against the direct form of each: equal and different
// orders and lengths (either one longer, or both within their first taps), both directions.
TEST_P(TnsLevel, PairMatchesTheDirectFormOfEach) {
    std::mt19937 rng(19);
    std::uniform_int_distribution<int> idx(-8, 7);
    const int cases[][6] = {
        // order0, count0, step0, order1, count1, step1
        {6, 300, 1, 6, 500, -1}, {12, 1024, -1, 12, 200, 1}, {1, 2, 1, 1, 90, 1},
        {7, 7, 1, 7, 40, -1},    {20, 21, 1, 20, 21, -1},    {4, 100, 1, 5, 100, 1},
        {3, 3, -1, 3, 3, 1},
    };
    const vector_level level = GetParam();
    SCOPED_TRACE(vector_level_name(level));
    for (const auto &c : cases) {
        float lpc[2][33];
        for (int f = 0; f < 2; ++f) {
            int16_t coef[32];
            for (int i = 0; i < c[3 * f]; ++i) coef[i] = int16_t(idx(rng));
            tns_coefs_to_lpc(c[3 * f], 4, coef, lpc[f]);
        }
        std::vector<float> a = random_lines(c[1], unsigned(c[1])), b = random_lines(c[4], 5);
        std::vector<float> want_a = a, want_b = b;
        tns_run_filter_pair_at(level, a.data(), c[1], c[2], lpc[0], c[0], b.data(), c[4], c[5],
                               lpc[1], c[3]);
        reference_filter(want_a.data(), c[1], c[2], lpc[0], c[0]);
        reference_filter(want_b.data(), c[4], c[5], lpc[1], c[3]);
        EXPECT_EQ(a, want_a) << "order " << c[0] << " count " << c[1];
        EXPECT_EQ(b, want_b) << "order " << c[3] << " count " << c[4];
    }
}

// The gathered filters of a short frame's windows and of a second channel, run by the pairing,
// give what tns_apply_window gives window after window.
TEST_P(TnsLevel, GatheredFiltersMatchWindowByWindow) {
    band_layouts layouts{};
    build_window_info(layouts, rate_44100);
    const window_info &info = layouts.short_info;
    const vector_level level = GetParam();
    SCOPED_TRACE(vector_level_name(level));
    std::vector<float> gathered = random_lines(2048, 3), want = gathered;
    tns_jobs jobs;
    jobs.count = 0;
    for (int ch = 0; ch < 2; ++ch) {
        int offset = 1024 * ch;
        for (int w = 0; w < 8; ++w) {
            // Windows of one or two filters, orders 3 or 4, each window's apart (as tns_data
            // gives them) or overlapping.
            tns_window win{};
            win.n_filt = 1 + (w + ch) % 2;
            win.coef_res = 3 + w % 2;
            win.filters[0] = make_filter(8, 14, 3 + (w % 2), w % 3 == 0);
            win.filters[1] = make_filter(2, 8, 3, ch);
            // Filters whose lines meet (not as tns_data reads them) run in their order.
            if (w == 5) win.filters[1] = make_filter(4, 12, 4, 1);
            tns_add_window(jobs, gathered.data() + offset, 14, info.band_tops[w], 0, win,
                           rate_44100, 2, ch * 8 + w);
            tns_apply_window(want.data() + offset, 14, info.band_tops[w], 0, win, rate_44100, 2);
            offset += info.bins_per_window[w];
        }
    }
    tns_run_jobs_at(level, jobs);
    EXPECT_EQ(jobs.count, 0);
    EXPECT_EQ(gathered, want);
}

// Long windows of six channels, up to three filters each, orders and ranges drawn at random
// (one order for most filters, so that many run side by side with different lengths and what
// is left of the longer ones runs on with others): the gathered filters give what
// tns_apply_window gives channel after channel, at every level.
TEST_P(TnsLevel, ManyChannelsOfDifferentLengthsMatchChannelByChannel) {
    const vector_level level = GetParam();
    band_layouts layouts{};
    build_window_info(layouts, rate_44100);
    const window_info &info = layouts.long_info;
    std::mt19937 rng(41);
    for (int trial = 0; trial < 40; ++trial) {
        tns_window win[6]{};
        for (int ch = 0; ch < 6; ++ch) {
            win[ch].n_filt = 1 + int(rng() % 3);
            win[ch].coef_res = 3 + int(rng() % 2);
            int top = 40 + int(rng() % 10);
            for (int f = 0; f < win[ch].n_filt; ++f) {
                const int low = std::max(0, top - 1 - int(rng() % 30));
                const int order = rng() % 4 == 0 ? 1 + int(rng() % 12) : 6;
                win[ch].filters[f] = make_filter(low, top, order, int(rng() % 2));
                top = low;
            }
        }
        SCOPED_TRACE(vector_level_name(level));
        std::vector<float> gathered = random_lines(6 * 1024, unsigned(trial)), want = gathered;
        tns_jobs jobs;
        jobs.count = 0;
        for (int ch = 0; ch < 6; ++ch) {
            tns_add_window(jobs, gathered.data() + 1024 * ch, 49, info.band_tops[0], 1, win[ch],
                           rate_44100, 2, ch * 8);
            tns_apply_window(want.data() + 1024 * ch, 49, info.band_tops[0], 1, win[ch], rate_44100,
                             2);
        }
        tns_run_jobs_at(level, jobs);
        ASSERT_EQ(gathered, want) << "trial " << trial;
    }
}

INSTANTIATE_VECTOR_LEVELS(TnsLevel);
