#include "tns.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <utility>

#include "common/cpu_features.h"

#if AACPLUG_WIDE_VECTORS
#include <immintrin.h>
#endif

namespace {

// Highest band TNS may reach per sampling-rate index (TNS_MAX_BANDS of ISO/IEC 13818-7, Main and
// LC): long windows, short windows. Indices 12 to 15 have no layout and allow no band.
constexpr int8_t tns_max_bands[16][2] = {
    {31, 9},  {31, 9},  {34, 10}, {40, 14}, {42, 14}, {51, 14}, {46, 14}, {46, 14},
    {42, 14}, {42, 14}, {42, 14}, {39, 14}, {0, 0},   {0, 0},   {0, 0},   {0, 0},
};

constexpr int max_tns_order = 32; // coef holds 32 indices

// The lines one filter runs over and its effective order; false when it leaves the window as is.
bool tns_filter_range(const tns_filter &f, int max_sfb, const int16_t *band_tops, int is_long,
                      int sampling_index, int object_type, int &start, int &count, int &order) {
    order = std::min<int>(f.order, tns_order_limit(object_type, is_long));
    if (order <= 0) return false;
    const int limit = tns_band_limit(sampling_index, is_long);
    // A negative low_band (a length above the remaining top) starts at line 0.
    const int k_low = std::min({int(f.low_band), limit, max_sfb});
    const int k_high = std::min({int(f.high_band), limit, max_sfb});
    start = k_low > 0 ? band_tops[k_low - 1] : 0;
    const int end = k_high > 0 ? band_tops[k_high - 1] : 0;
    count = end - start;
    return count > 0;
}

} // namespace

int tns_band_limit(int sampling_index, int is_long) {
    return tns_max_bands[sampling_index & 15][is_long ? 0 : 1];
}

int tns_order_limit(int object_type, int is_long) {
    if (!is_long) return 7;
    // Main (1) 20; LC, SSR and LTP (2 to 4) 12; any other object type switches TNS off for
    // long windows.
    return object_type == 1 ? 20 : object_type >= 2 && object_type <= 4 ? 12 : 0;
}

namespace {

// The reflection coefficient of index idx at resolution coef_res bits.
float reflection_computed(int coef_res, int idx) {
    const double c = std::ldexp(1.0, coef_res - 1);
    const float q_pos = float((c - 0.5) * 2.0 / std::numbers::pi);
    const float q_neg = float((c + 0.5) * 2.0 / std::numbers::pi);
    const long double q = idx < 0 ? q_neg : q_pos;
    return float(std::sin((long double)idx / q));
}

// Every coefficient tns_data can carry (resolution 3 or 4 bits, indices -8 to 7), each the same
// float the expression gives.
struct reflection_table {
    float k[2][16];
    reflection_table() : k{} {
        for (int r = 0; r < 2; ++r)
            for (int i = 0; i < 16; ++i) k[r][i] = reflection_computed(r + 3, i - 8);
    }
};

const reflection_table reflections;

float reflection(int coef_res, int idx) {
    const unsigned r = unsigned(coef_res - 3), i = unsigned(idx + 8);
    return r < 2 && i < 16 ? reflections.k[r][i] : reflection_computed(coef_res, idx);
}

} // namespace

void tns_coefs_to_lpc_reference(int order, int coef_res, const int16_t *coef, float *lpc) {
    order = std::clamp(order, 0, max_tns_order);

    // Reflection coefficients from the transmitted indices.
    float k[max_tns_order + 1];
    for (int i = 1; i <= order; ++i) k[i] = reflection(coef_res, coef[i - 1]);

    // Step-up recursion to direct-form predictor coefficients.
    float b[max_tns_order + 1];
    lpc[0] = 1.0f;
    for (int m = 1; m <= order; ++m) {
        b[0] = lpc[0];
        for (int i = 1; i < m; ++i)
            b[i] = float(double(lpc[i]) + double(k[m]) * double(lpc[m - i]));
        b[m] = k[m];
        for (int i = 0; i <= m; ++i) lpc[i] = b[i];
    }
}

void tns_coefs_to_lpc(int order, int coef_res, const int16_t *coef, float *lpc) {
    order = std::clamp(order, 0, max_tns_order);
    // The step-up recursion in place: each step's coefficients i and m - i are made from the
    // same two of the step before, so the pair is updated at once, without a working copy.
    lpc[0] = 1.0f;
    for (int m = 1; m <= order; ++m) {
        const float km = reflection(coef_res, coef[m - 1]);
        const double k = km;
        int i = 1, j = m - 1;
        for (; i < j; ++i, --j) {
            const double a = lpc[i], b = lpc[j];
            lpc[i] = float(a + k * b);
            lpc[j] = float(b + k * a);
        }
        if (i == j) lpc[i] = float(double(lpc[i]) + k * double(lpc[i]));
        lpc[m] = km;
    }
}

namespace {

// Lines from `from` on, where every tap has an output behind it: the filter with the order fixed
// at compile time, so the taps are unrolled and the last ORDER outputs stay in registers (a
// store and reload of the newest output would lengthen the chain from one line to the next).
template <int ORDER>
void tns_steady(const double *a, const double *past, float *y, int s, int from, int count) {
    if (from >= count) return;
    double c[ORDER + 1], h[ORDER + 1]; // h[j]: the output j lines back
#pragma GCC unroll 32
    for (int j = 1; j <= ORDER; ++j) {
        c[j] = a[j];
        h[j] = past[from - j];
    }
    for (int n = from; n < count; ++n, y += s) {
        double acc = *y;
#pragma GCC unroll 32
        for (int j = ORDER; j >= 1; --j) acc -= c[j] * h[j];
        const float out = float(acc);
        *y = out;
#pragma GCC unroll 32
        for (int j = ORDER; j > 1; --j) h[j] = h[j - 1];
        if constexpr (ORDER > 0) h[1] = out;
    }
}

using steady_fn = void (*)(const double *, const double *, float *, int, int, int);
using steady2_fn = void (*)(const double *, float *, int, const double *, float *, int, int);
using steady4_fn = void (*)(const double *const *, float *const *, const int *, int);

template <int... O> constexpr auto steady_table(std::integer_sequence<int, O...>) {
    return std::array<steady_fn, sizeof...(O)>{tns_steady<O>...};
}

// Orders 1 to 20: the highest order the limits let through.
constexpr auto steady = steady_table(std::make_integer_sequence<int, 21>{});

#if AACPLUG_WIDE_VECTORS
// The same with each multiply and subtract fused. Every product is of two float values held in
// doubles, exact in double, so the fused step rounds once where the pair rounded once too: the
// outputs are the same bits. The step on the newest output is one operation instead of two, and
// that step is the chain from one line to the next.
template <int ORDER>
__attribute__((target("avx2,fma"))) void tns_steady_fma(const double *a, const double *past,
                                                        float *y, int s, int from, int count) {
    if (from >= count) return;
    __m128d c[ORDER + 1], h[ORDER + 1];
#pragma GCC unroll 32
    for (int j = 1; j <= ORDER; ++j) {
        c[j] = _mm_set_sd(a[j]);
        h[j] = _mm_set_sd(past[from - j]);
    }
    for (int n = from; n < count; ++n, y += s) {
        __m128d acc = _mm_cvtss_sd(_mm_setzero_pd(), _mm_load_ss(y));
#pragma GCC unroll 32
        for (int j = ORDER; j >= 1; --j) acc = _mm_fnmadd_sd(c[j], h[j], acc);
        const __m128 out = _mm_cvtsd_ss(_mm_setzero_ps(), acc);
        _mm_store_ss(y, out);
#pragma GCC unroll 32
        for (int j = ORDER; j > 1; --j) h[j] = h[j - 1];
        if constexpr (ORDER > 0) h[1] = _mm_cvtss_sd(_mm_setzero_pd(), out);
    }
}

template <int... O> constexpr auto steady_fma_table(std::integer_sequence<int, O...>) {
    return std::array<steady_fn, sizeof...(O)>{tns_steady_fma<O>...};
}

constexpr auto steady_fma = steady_fma_table(std::make_integer_sequence<int, 21>{});

// Two filters of the same order side by side, over n lines of each from where both have ORDER
// outputs behind them (read back from the lines): each filter's chain from one line to the next
// waits on its own newest output, and two chains fill the time one leaves idle. The same
// operations per filter as tns_steady_fma.
template <int ORDER>
__attribute__((target("avx2,fma"))) void
tns_steady2_fma(const double *a0, float *y0, int s0, const double *a1, float *y1, int s1, int n) {
    __m128d c[ORDER + 1], h[ORDER + 1];
#pragma GCC unroll 32
    for (int j = 1; j <= ORDER; ++j) {
        c[j] = _mm_setr_pd(a0[j], a1[j]);
        h[j] = _mm_setr_pd(double(y0[-j * s0]), double(y1[-j * s1]));
    }
    for (int i = 0; i < n; ++i, y0 += s0, y1 += s1) {
        __m128d acc = _mm_cvtps_pd(_mm_unpacklo_ps(_mm_load_ss(y0), _mm_load_ss(y1)));
#pragma GCC unroll 32
        for (int j = ORDER; j >= 1; --j) acc = _mm_fnmadd_pd(c[j], h[j], acc);
        const __m128 out = _mm_cvtpd_ps(acc);
        _mm_store_ss(y0, out);
        _mm_store_ss(y1, _mm_shuffle_ps(out, out, 1));
#pragma GCC unroll 32
        for (int j = ORDER; j > 1; --j) h[j] = h[j - 1];
        if constexpr (ORDER > 0) h[1] = _mm_cvtps_pd(out);
    }
}

template <int... O> constexpr auto steady2_fma_table(std::integer_sequence<int, O...>) {
    return std::array<steady2_fn, sizeof...(O)>{tns_steady2_fma<O>...};
}

constexpr auto steady2_fma = steady2_fma_table(std::make_integer_sequence<int, 21>{});

// Four filters of the same order side by side, as tns_steady2_fma does two: lane k filters n
// lines from y[k] (step s[k]) with coefficients a[k], each from where ORDER outputs lie behind
// it. Four chains fill the time two leave idle; the same operations per filter.
template <int ORDER>
__attribute__((target("avx2,fma"))) void tns_steady4_fma(const double *const *a, float *const *y,
                                                         const int *s, int n) {
    __m256d c[ORDER + 1], h[ORDER + 1];
    float *p0 = y[0], *p1 = y[1], *p2 = y[2], *p3 = y[3];
    const int s0 = s[0], s1 = s[1], s2 = s[2], s3 = s[3];
#pragma GCC unroll 32
    for (int j = 1; j <= ORDER; ++j) {
        c[j] = _mm256_setr_pd(a[0][j], a[1][j], a[2][j], a[3][j]);
        h[j] = _mm256_setr_pd(double(p0[-j * s0]), double(p1[-j * s1]), double(p2[-j * s2]),
                              double(p3[-j * s3]));
    }
    for (int i = 0; i < n; ++i, p0 += s0, p1 += s1, p2 += s2, p3 += s3) {
        __m256d acc = _mm256_cvtps_pd(_mm_setr_ps(*p0, *p1, *p2, *p3));
#pragma GCC unroll 32
        for (int j = ORDER; j >= 1; --j) acc = _mm256_fnmadd_pd(c[j], h[j], acc);
        const __m128 out = _mm256_cvtpd_ps(acc);
        _mm_store_ss(p0, out);
        _mm_store_ss(p1, _mm_shuffle_ps(out, out, 1));
        _mm_store_ss(p2, _mm_shuffle_ps(out, out, 2));
        _mm_store_ss(p3, _mm_shuffle_ps(out, out, 3));
#pragma GCC unroll 32
        for (int j = ORDER; j > 1; --j) h[j] = h[j - 1];
        if constexpr (ORDER > 0) h[1] = _mm256_cvtps_pd(out);
    }
}

template <int... O> constexpr auto steady4_fma_table(std::integer_sequence<int, O...>) {
    return std::array<steady4_fn, sizeof...(O)>{tns_steady4_fma<O>...};
}

constexpr auto steady4_fma = steady4_fma_table(std::make_integer_sequence<int, 21>{});
#endif

// The filter's forms at one level: the steady part per order (1 to 20), and two and four filters
// of one order side by side (null where the level has no such form).
struct tns_forms {
    const steady_fn *steady;
    const steady2_fn *steady2;
    const steady4_fn *steady4;
};

// The baseline compiler's code for plain and SSE2 alike.
constexpr tns_forms listed_forms[] = {
    {steady.data(), nullptr, nullptr},
#if AACPLUG_WIDE_VECTORS
    {steady.data(), nullptr, nullptr},
    {steady_fma.data(), steady2_fma.data(), steady4_fma.data()},
#endif
};

constexpr vector_forms<tns_forms> forms = vector_form_table(listed_forms);

} // namespace

void tns_run_filter(float *lines, int count, int step, const float *lpc, int order) {
    tns_run_filter_at(cpu_features().chosen, lines, count, step, lpc, order);
}

namespace {

// A filter's coefficients as doubles and where its lines start, in the order they are filtered.
struct filter_run {
    double a[max_tns_order + 1];
    float *first; // the first line filtered
    int s;        // +1 upward, -1 downward
    int count, order;
};

filter_run prepare_run(float *lines, int count, int step, const float *lpc, int order) {
    filter_run r;
    r.order = std::clamp(order, 0, max_tns_order);
    r.count = std::clamp(count, 0, 1024);
    for (int j = 1; j <= r.order; ++j) r.a[j] = lpc[j];
    r.s = step < 0 ? -1 : 1;
    r.first = step < 0 ? lines + r.count - 1 : lines;
    return r;
}

// Lines [from, count) of a run whose first `from` lines are filtered already (from >= order when
// from > 0): the state is read back from those outputs, which are exactly their float values.
void run_lines(vector_level level, const filter_run &r, int from) {
    double past[1024];
    float *y = r.first + from * r.s;
    for (int j = 1; j <= r.order && j <= from; ++j) past[from - j] = *(y - j * r.s);
    // The first lines have fewer outputs behind them than taps.
    const int warm = std::max(from, std::min(r.order, r.count));
    for (int n = from; n < warm; ++n, y += r.s) {
        const double *p = past + n;
        double acc = *y;
        for (int j = n; j >= 1; --j) acc -= r.a[j] * p[-j];
        const float out = float(acc);
        *y = out;
        past[n] = out;
    }
    if (r.order >= 1 && r.order <= 20) {
        form_at(forms, level).steady[size_t(r.order)](r.a, past, y, r.s, warm, r.count);
        return;
    }
    for (int n = warm; n < r.count; ++n, y += r.s) {
        const double *p = past + n;
        double acc = *y;
        for (int j = r.order; j >= 1; --j) acc -= r.a[j] * p[-j];
        const float out = float(acc);
        *y = out;
        past[n] = out;
    }
}

// Two runs over lines apart: side by side where the level has a paired form and both have lines
// past their first `order`, else one after the other.
void run_pair(vector_level level, const filter_run &r0, const filter_run &r1) {
    const steady2_fn *steady2 = form_at(forms, level).steady2;
    const int order = r0.order, common = std::min(r0.count, r1.count);
    if (steady2 && order == r1.order && order >= 1 && order <= 20 && common > order) {
        // The first `order` lines of each, which have fewer outputs behind them than taps.
        filter_run w0 = r0, w1 = r1;
        w0.count = w1.count = order;
        run_lines(level, w0, 0);
        run_lines(level, w1, 0);
        steady2[size_t(order)](r0.a, r0.first + order * r0.s, r0.s, r1.a, r1.first + order * r1.s,
                               r1.s, common - order);
        if (r0.count > common) run_lines(level, r0, common);
        if (r1.count > common) run_lines(level, r1, common);
        return;
    }
    run_lines(level, r0, 0);
    run_lines(level, r1, 0);
}

} // namespace

void tns_run_filter_at(vector_level level, float *lines, int count, int step, const float *lpc,
                       int order) {
    // All-pole filter with a zero state at every call. The state is the filter's own previous
    // outputs, kept as doubles (exactly their float values) in the order they are produced. The
    // terms are summed in double from the oldest output to the newest: only the last subtraction
    // has to wait for the line just produced, which keeps the filter from being bound by that
    // chain.
    run_lines(level, prepare_run(lines, count, step, lpc, order), 0);
}

void tns_run_filter_pair_at(vector_level level, float *lines0, int count0, int step0,
                            const float *lpc0, int order0, float *lines1, int count1, int step1,
                            const float *lpc1, int order1) {
    run_pair(level, prepare_run(lines0, count0, step0, lpc0, order0),
             prepare_run(lines1, count1, step1, lpc1, order1));
}

void tns_apply_window(float *lines, int max_sfb, const int16_t *band_tops, int is_long,
                      const tns_window &window, int sampling_index, int object_type) {
    const int n_filt = std::clamp(int(window.n_filt), 0, 3);
    for (int f = 0; f < n_filt; ++f) {
        int start = 0;
        int count = 0;
        int order = 0;
        if (!tns_filter_range(window.filters[f], max_sfb, band_tops, is_long, sampling_index,
                              object_type, start, count, order))
            continue;
        float lpc[max_tns_order + 1];
        tns_coefs_to_lpc(order, window.coef_res, window.filters[f].coef, lpc);
        tns_run_filter(lines + start, count, window.filters[f].direction == 1 ? -1 : 1, lpc, order);
    }
}

void tns_add_window(tns_jobs &jobs, float *lines, int max_sfb, const int16_t *band_tops,
                    int is_long, const tns_window &window, int sampling_index, int object_type,
                    int group) {
    const int n_filt = std::clamp(int(window.n_filt), 0, 3);
    int start[3], count[3], order[3];
    bool runs[3];
    for (int f = 0; f < n_filt; ++f)
        runs[f] = tns_filter_range(window.filters[f], max_sfb, band_tops, is_long, sampling_index,
                                   object_type, start[f], count[f], order[f]);
    // tns_data gives each filter of a window the bands below the one before it: then each is a
    // group of its own and they may run side by side. Filters whose lines meet run in order.
    bool apart = true;
    for (int f = 0; f < n_filt; ++f)
        for (int g = 0; g < f; ++g)
            if (runs[f] && runs[g] && start[f] < start[g] + count[g] &&
                start[g] < start[f] + count[f])
                apart = false;
    for (int f = 0; f < n_filt; ++f) {
        if (!runs[f]) continue;
        if (jobs.count == TNS_JOBS_MAX) tns_run_jobs(jobs);
        tns_job &job = jobs.job[jobs.count];
        job.count = count[f];
        job.order = order[f];
        tns_coefs_to_lpc(job.order, window.coef_res, window.filters[f].coef, job.lpc);
        job.lines = lines + start[f];
        job.step = window.filters[f].direction == 1 ? -1 : 1;
        job.group = apart ? group * 4 + f : group * 4;
        ++jobs.count;
    }
}

namespace {

// The jobs of a record as runs, each with the lines filtered so far.
struct job_runs {
    filter_run run[TNS_JOBS_MAX];
    int from[TNS_JOBS_MAX];
    int group[TNS_JOBS_MAX];
    int n;
};

bool finished(const job_runs &j, int k) {
    return j.from[k] >= j.run[k].count;
}

// A job may run once the jobs of its group before it have finished (a group's jobs lie one after
// another).
bool may_run(const job_runs &j, int k) {
    for (int e = k - 1; e >= 0 && j.group[e] == j.group[k]; --e)
        if (!finished(j, e)) return false;
    return true;
}

// Up to four runs of one order side by side over the lines all of them have left: each first
// gets its first `order` lines (fewer outputs behind them than taps) on its own; the steady part
// then reads its state back from those outputs. Two run as a pair, three with an empty fourth
// lane (a filter of no taps over a scratch line).
void run_together(vector_level level, job_runs &j, const int *chosen, int count) {
    const int order = j.run[chosen[0]].order;
    for (int c = 0; c < count; ++c) {
        const int k = chosen[c];
        if (j.from[k] > 0) continue;
        filter_run warm = j.run[k];
        warm.count = std::min(order, warm.count);
        run_lines(level, warm, 0);
        j.from[k] = warm.count;
    }
    int common = 1024;
    for (int c = 0; c < count; ++c)
        common = std::min(common, j.run[chosen[c]].count - j.from[chosen[c]]);
    if (common <= 0) return;
    static constexpr double no_taps[max_tns_order + 1] = {};
    float scratch[max_tns_order + 1] = {};
    const double *a[4] = {no_taps, no_taps, no_taps, no_taps};
    float *y[4] = {scratch + order, scratch + order, scratch + order, scratch + order};
    int s[4] = {0, 0, 0, 0};
    for (int c = 0; c < count; ++c) {
        const filter_run &r = j.run[chosen[c]];
        a[c] = r.a;
        y[c] = r.first + j.from[chosen[c]] * r.s;
        s[c] = r.s;
    }
    const tns_forms &f = form_at(forms, level);
    if (count == 2)
        f.steady2[size_t(order)](a[0], y[0], s[0], a[1], y[1], s[1], common);
    else
        f.steady4[size_t(order)](a, y, s, common);
    for (int c = 0; c < count; ++c) j.from[chosen[c]] += common;
}

} // namespace

void tns_run_jobs_at(vector_level level, tns_jobs &jobs) {
    // The first job not finished runs with up to three others of its order, each from another
    // group and free to run, over the lines all of them have left; what is left of the longer
    // ones joins the next round. The filters of one group run in their order, those of different
    // groups touch different lines.
    job_runs j;
    j.n = std::clamp(jobs.count, 0, TNS_JOBS_MAX);
    for (int k = 0; k < j.n; ++k) {
        const tns_job &job = jobs.job[k];
        j.run[k] = prepare_run(job.lines, job.count, job.step, job.lpc, job.order);
        j.from[k] = 0;
        j.group[k] = job.group;
    }
    const bool together = form_at(forms, level).steady4 != nullptr;
    for (int i = 0; i < j.n;) {
        if (finished(j, i)) {
            ++i;
            continue;
        }
        const int order = j.run[i].order;
        int chosen[4] = {i, -1, -1, -1};
        int count = 1;
        while (together && order >= 1 && order <= 20 && count < 4) {
            // The one sharing the most lines with the first.
            int best = -1, shared = 0;
            for (int k = i + 1; k < j.n; ++k) {
                if (finished(j, k) || j.run[k].order != order) continue;
                bool other_group = true;
                for (int c = 0; c < count; ++c)
                    if (j.group[chosen[c]] == j.group[k]) other_group = false;
                if (!other_group || !may_run(j, k)) continue;
                const int lines = std::min(j.run[i].count - j.from[i], j.run[k].count - j.from[k]);
                if (lines > shared) {
                    best = k;
                    shared = lines;
                }
            }
            if (best < 0) break;
            chosen[count++] = best;
        }
        if (count == 1) {
            run_lines(level, j.run[i], j.from[i]);
            j.from[i] = j.run[i].count;
            continue;
        }
        run_together(level, j, chosen, count);
    }
    jobs.count = 0;
}

void tns_run_jobs(tns_jobs &jobs) {
    tns_run_jobs_at(cpu_features().chosen, jobs);
}

bool tns_changes_spectrum(const tns_info &tns, int max_sfb, const window_info &info,
                          int sampling_index, int object_type) {
    const int windows = std::min({int(tns.num_windows), int(info.num_windows), 8});
    for (int w = 0; w < windows; ++w) {
        const tns_window &window = tns.windows[w];
        const int n_filt = std::clamp(int(window.n_filt), 0, 3);
        for (int f = 0; f < n_filt; ++f) {
            int start = 0;
            int count = 0;
            int order = 0;
            if (tns_filter_range(window.filters[f], max_sfb, info.band_tops[w], info.is_long,
                                 sampling_index, object_type, start, count, order))
                return true;
        }
    }
    return false;
}
