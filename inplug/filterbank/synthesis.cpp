// Synthesis filterbank of ISO/IEC 13818-7 for one channel and frame (IMDCT, window, overlap-add)
// and the windowed MDCT that long-term prediction uses. The left half of a window always takes the
// previous frame's shape (shapes[1]) and the right half the current one (shapes[0]).
#include "filterbank/float_rules.h"

#include "filterbank/synthesis.h"

#include "filterbank/imdct.h"
#include "filterbank/windows.h"
#include "window_sequence.h"

// The frame steps are written once, templated on the level; the wider levels' entries are
// compiled for AVX2 (the compiler widens the windowing loops), the others for the baseline.
#if AACPLUG_WIDE_VECTORS
#define FOR_AVX2 __attribute__((target("avx2")))
#endif

namespace {

// The eight short windows cover samples 448 to 1599 of the 2048-sample frame.
constexpr int SHORT_BASE = 448, SHORT_END = 1600;
// End of the short slope of the long-stop window: later samples take no overlap.
constexpr int LONG_STOP_OVERLAP = 448 + 128;

// Multiplies a 2n-sample block by a window made of a rising half and a falling half (the second
// table read backwards).
[[gnu::always_inline]] inline void apply_window(float *x, const float *left, const float *right,
                                                int n) {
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

template <vector_level Level>
[[gnu::always_inline]] inline void
synthesize_long(transform_scratch &scratch, int window_sequence, const uint8_t shapes[2],
                const float *coefs, float *overlap, float *out, float *windowed_first) {
    const imdct_forms &transform = imdct_forms_at(Level);
    const window_tables &t = get_window_tables();
    float *w = scratch.block;
    const float *left, *right;
    long_halves(t, window_sequence, shapes, left, right);
    const int added = window_sequence == LONG_STOP_SEQUENCE ? LONG_STOP_OVERLAP : 1024;
    if (transform.long_window) {
        // The IMDCT's post-twiddle windows its outputs as it makes them.
        transform.long_window(scratch, coefs,
                              {left, right, overlap, added, out, overlap, windowed_first});
        return;
    }
    transform.into(scratch, coefs, w, 2048);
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

template <vector_level Level>
[[gnu::always_inline]] inline void synthesize_short(transform_scratch &scratch,
                                                    const uint8_t shapes[2], const float *coefs,
                                                    float *overlap, float *out) {
    const imdct_forms &transform = imdct_forms_at(Level);
    const window_tables &t = get_window_tables();
    const int prev = shapes[1] & 1, cur = shapes[0] & 1;
    // Samples 0..447 are the old overlap alone, read before the windows' later samples replace
    // it; the new overlap ends at frame sample 1599, so its last 448 are zeros. One loop for
    // both: stores the compiler would otherwise make a string operation.
    static_assert(SHORT_BASE == 2048 - SHORT_END);
    for (int i = 0; i < SHORT_BASE; ++i) {
        out[i] = overlap[i];
        overlap[SHORT_END - 1024 + i] = 0.0f;
    }
    if (transform.short_windows) {
        // The IMDCT's post-twiddles window and overlap-add their outputs as they make them,
        // straight into out and the new overlap.
        transform.short_windows(scratch, coefs, overlap, out, t.short_half[prev],
                                t.short_half[cur]);
    } else {
        // The windows' run of frame samples 448..1599 after the transform's 256 outputs.
        float *w = scratch.block, *run = scratch.block + 256;
        for (int i = 0; i < 128; ++i) run[i] = overlap[SHORT_BASE + i];
        for (int win = 0; win < 8; ++win) {
            transform.into(scratch, coefs + 128 * win, w, 256);
            apply_window(w, t.short_half[win == 0 ? prev : cur], t.short_half[cur], 128);
            // The first half overlaps the previous window; the second half is assigned and the
            // next window adds onto it.
            float *o = run + 128 * win;
            for (int i = 0; i < 128; ++i) o[i] += w[i];
            for (int i = 0; i < 128; ++i) o[128 + i] = w[128 + i];
        }
        for (int i = 0; i < 1024 - SHORT_BASE; ++i) out[SHORT_BASE + i] = run[i];
        for (int i = 0; i < SHORT_END - 1024; ++i) overlap[i] = run[1024 - SHORT_BASE + i];
    }
}

template <vector_level Level>
[[gnu::always_inline]] inline void frame_at(transform_scratch &scratch, int window_sequence,
                                            const uint8_t shapes[2], const float *coefs,
                                            float *overlap, float *out, float *windowed_first) {
    if (window_sequence == EIGHT_SHORT_SEQUENCE)
        synthesize_short<Level>(scratch, shapes, coefs, overlap, out);
    else
        synthesize_long<Level>(scratch, window_sequence & 3, shapes, coefs, overlap, out,
                               windowed_first);
}

void frame_plain(transform_scratch &t, int s, const uint8_t sh[2], const float *c, float *o,
                 float *out, float *wf) {
    frame_at<vector_level::plain>(t, s, sh, c, o, out, wf);
}
#if AACPLUG_SSE2
void frame_sse2(transform_scratch &t, int s, const uint8_t sh[2], const float *c, float *o,
                float *out, float *wf) {
    frame_at<vector_level::sse2>(t, s, sh, c, o, out, wf);
}
#endif
#if AACPLUG_WIDE_VECTORS
FOR_AVX2 void frame_avx2(transform_scratch &t, int s, const uint8_t sh[2], const float *c, float *o,
                         float *out, float *wf) {
    frame_at<vector_level::avx2>(t, s, sh, c, o, out, wf);
}
FOR_AVX2 void frame_avx512(transform_scratch &t, int s, const uint8_t sh[2], const float *c,
                           float *o, float *out, float *wf) {
    frame_at<vector_level::avx512>(t, s, sh, c, o, out, wf);
}
#endif

constexpr synthesis_forms listed_forms[] = {
    {vector_level::plain, frame_plain},
#if AACPLUG_SSE2
    {vector_level::sse2, frame_sse2},
#endif
#if AACPLUG_WIDE_VECTORS
    {vector_level::avx2, frame_avx2},
    {vector_level::avx512, frame_avx512},
#endif
};

constexpr vector_forms<synthesis_forms> forms = vector_form_table(listed_forms);

} // namespace

const synthesis_forms &synthesis_forms_at(vector_level level) {
    return form_at(forms, level);
}

void synthesize_frame(transform_scratch &scratch, int window_sequence, const uint8_t shapes[2],
                      const float *coefs, float *overlap, float *out, float *windowed_first) {
    chosen_form<forms>().frame(scratch, window_sequence, shapes, coefs, overlap, out,
                               windowed_first);
}

void forward_window_transform(transform_scratch &scratch, float *block, int window_sequence,
                              const uint8_t shapes[2]) {
    const float *left, *right;
    long_halves(get_window_tables(), window_sequence, shapes, left, right);
    apply_window(block, left, right, 1024);
    mdct(scratch, block, 2048);
}
