// Synthesis filterbank of ISO/IEC 13818-7 for one channel and frame (IMDCT, window, overlap-add)
// and the windowed MDCT that long-term prediction uses. The left half of a window always takes the
// previous frame's shape (shapes[1]) and the right half the current one (shapes[0]).
#include "filterbank/float_rules.h"

#include "filterbank/synthesis.h"

#include "filterbank/imdct.h"
#include "filterbank/windows.h"
#include "syntax/window_info.h"

// The windowing loops are also built for AVX2, chosen at load where the platform can (ifunc).
#if defined(__GNUC__) && defined(__linux__) && defined(__x86_64__)
#define WIDE_VECTORS __attribute__((target_clones("avx2", "default")))
#else
#define WIDE_VECTORS
#endif

namespace {

// The eight short windows cover samples 448 to 1599 of the 2048-sample frame.
constexpr int SHORT_BASE = 448;
// End of the short slope of the long-stop window: later samples take no overlap.
constexpr int LONG_STOP_OVERLAP = 448 + 128;

struct synthesis_state {
    alignas(64) float work[2048];
};

synthesis_state synth;

// Multiplies a 2n-sample block by a window made of a rising half and a falling half (the second
// table read backwards).
inline void apply_window(float *x, const float *left, const float *right, int n) {
    for (int i = 0; i < n; ++i) x[i] *= left[i];
    float *hi = x + n;
    for (int j = 0; j < n; ++j) hi[j] *= right[n - 1 - j];
}

void long_halves(const window_tables &t, int window_sequence, const uint8_t shapes[2],
                 const float *&left, const float *&right) {
    const int prev = shapes[1] & 1, cur = shapes[0] & 1;
    left = window_sequence == LONG_STOP_SEQUENCE ? t.transition_half[prev] : t.long_half[prev];
    right = window_sequence == LONG_START_SEQUENCE ? t.transition_half[cur] : t.long_half[cur];
}

WIDE_VECTORS void synthesize_long(int window_sequence, const uint8_t shapes[2], const float *coefs,
                                  float *overlap, float *out, float *windowed_first,
                                  vector_level level) {
    const window_tables &t = get_window_tables();
    float *w = synth.work;
    const float *left, *right;
    long_halves(t, window_sequence, shapes, left, right);
    const int added = window_sequence == LONG_STOP_SEQUENCE ? LONG_STOP_OVERLAP : 1024;
#if AACPLUG_FFT_AVX512
    if (level == vector_level::avx512) {
        // The IMDCT's post-twiddle windows its outputs as it makes them.
        imdct_long_window_avx512(coefs,
                                 {left, right, overlap, added, out, overlap, windowed_first});
        return;
    }
#endif
    imdct_into_at(coefs, w, 2048, level);
    // Window the first half and add the overlap in one pass; the second half, windowed by the
    // falling half, becomes the new overlap.
    if (windowed_first) {
        for (int i = 0; i < 1024; ++i) windowed_first[i] = w[i] * left[i];
        for (int i = 0; i < added; ++i) out[i] = windowed_first[i] + overlap[i];
        for (int i = added; i < 1024; ++i) out[i] = windowed_first[i];
    } else {
        for (int i = 0; i < added; ++i) out[i] = w[i] * left[i] + overlap[i];
        for (int i = added; i < 1024; ++i) out[i] = w[i] * left[i];
    }
    const float *hi = w + 1024;
    for (int j = 0; j < 1024; ++j) overlap[j] = hi[j] * right[1023 - j];
}

WIDE_VECTORS void synthesize_short(const uint8_t shapes[2], const float *coefs, float *overlap,
                                   float *out, vector_level level) {
    const window_tables &t = get_window_tables();
    const int prev = shapes[1] & 1, cur = shapes[0] & 1;
#if AACPLUG_FFT_AVX512
    if (level == vector_level::avx512) {
        // The IMDCT's post-twiddles window and overlap-add their outputs as they make them.
        imdct_short_windows_avx512(coefs, overlap + SHORT_BASE, t.short_half[prev],
                                   t.short_half[cur]);
    } else
#endif
    {
        float *w = synth.work;
        for (int win = 0; win < 8; ++win) {
            imdct_into_at(coefs + 128 * win, w, 256, level);
            apply_window(w, t.short_half[win == 0 ? prev : cur], t.short_half[cur], 128);
            // The first half overlaps the previous window; the second half is assigned and the
            // next window adds onto it.
            float *o = overlap + SHORT_BASE + 128 * win;
            for (int i = 0; i < 128; ++i) o[i] += w[i];
            for (int i = 0; i < 128; ++i) o[128 + i] = w[128 + i];
        }
    }
    for (int i = 0; i < 1024; ++i) out[i] = overlap[i];
    for (int i = 0; i < 1024; ++i) overlap[i] = overlap[1024 + i];
}

} // namespace

void synthesize_frame(int window_sequence, const uint8_t shapes[2], const float *coefs,
                      float *overlap, float *out, float *windowed_first) {
    synthesize_frame_at(window_sequence, shapes, coefs, overlap, out, windowed_first,
                        best_vector_level());
}

void synthesize_frame_at(int window_sequence, const uint8_t shapes[2], const float *coefs,
                         float *overlap, float *out, float *windowed_first, vector_level level) {
    if (window_sequence == EIGHT_SHORT_SEQUENCE)
        synthesize_short(shapes, coefs, overlap, out, level);
    else
        synthesize_long(window_sequence & 3, shapes, coefs, overlap, out, windowed_first, level);
}

void forward_window_transform(float *block, int window_sequence, const uint8_t shapes[2]) {
    const float *left, *right;
    long_halves(get_window_tables(), window_sequence, shapes, left, right);
    apply_window(block, left, right, 1024);
    mdct(block, 2048);
}
