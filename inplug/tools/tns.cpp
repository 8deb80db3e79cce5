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

void tns_coefs_to_lpc(int order, int coef_res, const int16_t *coef, float *lpc) {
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
#endif

const steady_fn *steady_forms(vector_level level) {
#if AACPLUG_WIDE_VECTORS
    if (built_level(level) >= vector_level::avx2) return steady_fma.data();
#endif
    (void)level;
    return steady.data();
}

} // namespace

void tns_run_filter(float *lines, int count, int step, const float *lpc, int order) {
    static const vector_level level = cpu_features().chosen;
    tns_run_filter_at(level, lines, count, step, lpc, order);
}

void tns_run_filter_at(vector_level level, float *lines, int count, int step, const float *lpc,
                       int order) {
    // All-pole filter with a zero state at every call. The state is the filter's own previous
    // outputs, kept as doubles (exactly their float values) in the order they are produced. The
    // terms are summed in double from the oldest output to the newest: only the last subtraction
    // has to wait for the line just produced, which keeps the filter from being bound by that
    // chain.
    order = std::clamp(order, 0, max_tns_order);
    count = std::clamp(count, 0, 1024);
    double a[max_tns_order + 1];
    for (int j = 1; j <= order; ++j) a[j] = lpc[j];
    double past[1024];
    float *y = step < 0 ? lines + count - 1 : lines;
    const int s = step < 0 ? -1 : 1;
    // The first lines have fewer outputs behind them than taps.
    const int warm = std::min(order, count);
    for (int n = 0; n < warm; ++n, y += s) {
        const double *p = past + n;
        double acc = *y;
        for (int j = n; j >= 1; --j) acc -= a[j] * p[-j];
        const float out = float(acc);
        *y = out;
        past[n] = out;
    }
    if (order >= 1 && order <= 20) {
        steady_forms(level)[size_t(order)](a, past, y, s, warm, count);
        return;
    }
    for (int n = warm; n < count; ++n, y += s) {
        const double *p = past + n;
        double acc = *y;
        for (int j = order; j >= 1; --j) acc -= a[j] * p[-j];
        const float out = float(acc);
        *y = out;
        past[n] = out;
    }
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
