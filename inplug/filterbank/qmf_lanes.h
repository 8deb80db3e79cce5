// The QMF banks' passes, written once over a lane type T (float for the plain form, f4 for SSE2,
// f8 for AVX2, f16 for AVX-512; see lanes.h): a pass takes as many slots as T has lanes. The window
// sums run along the bands or samples of one slot, T at a time; the modulation (twiddles and the
// 32-point FFT kernel) runs one slot per lane, so every lane does the plain form's operations in
// its order and every level gives the same floats.
//
// Analysis. With u the window-folded 64 values of a slot, the bands are
//   W(k) = 2 sum_n u(n) e^(i pi (2k+1)(4n-1)/256),  k = 0..31,
// twice an odd-frequency DFT of a real sequence, so one 32-point FFT carries it: with
// c(j) = (u(2j) + i u(2j+1)) e^(-i pi j/32) and G its forward FFT,
//   W(k) = a(k) G(31-k) + b(k) conj(G(k)),  a, b = t1 +- t2,
//   t1 = e^(-i pi (2k+1)/256),  t2 = -i e^(3 i pi (2k+1)/256).
// Synthesis. With X the 64 bands and A = DCT-IV(Re X), B = DST-IV(Im X) (64 points, kernel
// pi (2k+1)(2r+1)/256), v(r) = (B(r) - A(r))/64 and v(127-r) = (A(r) + B(r))/64 for r < 64. A
// DCT-IV of 64 points is a 32-point FFT: with y(n) = (x(2n) + i x(63-2n)) e^(-i pi n/64) and
// S(m) = e^(-i pi (4m+1)/256) FFT(y)(m), DCT-IV(x)(2m) = Re S(m), DCT-IV(x)(63-2m) = -Im S(m);
// the DST-IV of Im X is the DCT-IV of its reverse with alternating signs.
#pragma once

#include <cstring>

#include "filterbank/fft_kernels.h"
#include "filterbank/lanes.h"
#include "filterbank/qmf.h"

// The banks' twiddles and windows, in the order the passes read them. Made once from the
// prototype window at start-up.
struct qmf_kernel_tables {
    // window_a[j][m] = c(2 (63 - m + 64 j)): slot sample 64 (4 - j) + m's coefficient in the
    // reversed fold u(63 - m).
    float window_a[5][64];
    float a_pre_re[32], a_pre_im[32]; // e^(-i pi j/32)
    float a_p_re[32], a_p_im[32];     // a(k)
    float a_q_re[32], a_q_im[32];     // b(k)
    // window_s[t][k] = c(64 t + k): term t of output k reads v(256 (t/2) + 192 (t%2) + k).
    float window_s[10][64];
    float s_pre_re[32], s_pre_im[32];   // e^(-i pi n/64)
    float s_post_re[32], s_post_im[32]; // e^(-i pi (4m+1)/256) / 64
};

const qmf_kernel_tables &qmf_tables();

#if AACPLUG_WIDE_VECTORS
void qmf_analysis_avx2(qmf_analysis_state &s, const float *in, int slots, float (*re)[32],
                       float (*im)[32]);
void qmf_synthesis_avx2(qmf_synthesis_state &s, const float (*re)[64], const float (*im)[64],
                        int slots, float *out);
void qmf_analysis_avx512(qmf_analysis_state &s, const float *in, int slots, float (*re)[32],
                         float (*im)[32]);
void qmf_synthesis_avx512(qmf_synthesis_state &s, const float (*re)[64], const float (*im)[64],
                          int slots, float *out);
#endif

namespace {

// Appends `count` slots of 32 samples to the analysis input; answers the first (oldest) slot's
// window, oldest sample first: slot l's window starts 32 l after it.
inline const float *qmf_push_analysis(qmf_analysis_state &s, const float *in, int count) {
    if (s.pos + 320 + 32 * count > QMF_ANALYSIS_HISTORY) {
        std::memmove(s.x, s.x + (s.pos + 32), 288 * sizeof(float));
        s.pos = -32;
    }
    // The offsets are summed before they meet the pointer: pos may stand at -32 between a move
    // and the append.
    std::memcpy(s.x + (s.pos + 320), in, size_t(32 * count) * sizeof(float));
    s.pos += 32 * count;
    return s.x + (s.pos - 32 * (count - 1));
}

// Makes room for `count` slots' values v before the synthesis history; answers where the first
// (oldest) of them goes: slot l's 128 values at 128 l before it.
inline float *qmf_push_synthesis(qmf_synthesis_state &s, int count) {
    if (s.pos < 128 * count) {
        std::memmove(s.v + QMF_SYNTHESIS_HISTORY - 1152, s.v + s.pos, 1152 * sizeof(float));
        s.pos = QMF_SYNTHESIS_HISTORY - 1152;
    }
    s.pos -= 128 * count;
    return s.v + s.pos + 128 * (count - 1);
}

// Loads, stores and the transposes between a pass's slots and its lanes, per lane type.
template <typename T> struct qmf_lane;

template <> struct qmf_lane<float> {
    static constexpr int width = 1;
    static float load(const float *p) { return *p; }
    static void store(float *p, float v) { *p = v; }
    // Rows: `width` rows of `count` floats (row r at src + r stride) to `count` entries of
    // `width` lanes.
    static void to_lanes(const float *src, int, int count, float *dst) {
        std::memcpy(dst, src, size_t(count) * sizeof(float));
    }
    // And back: entry i's lane r to dst[r][i].
    static void from_lanes(const float *src, int count, float *const *dst) {
        std::memcpy(dst[0], src, size_t(count) * sizeof(float));
    }
};

#if AACPLUG_SSE2
template <> struct qmf_lane<f4> {
    static constexpr int width = 4;
    static f4 load(const float *p) { return f4::loadu(p); }
    static void store(float *p, f4 v) { f4::storeu(p, v); }
    static void to_lanes(const float *src, int stride, int count, float *dst) {
        for (int i = 0; i < count; i += 4) {
            __m128 a0 = _mm_loadu_ps(src + i), a1 = _mm_loadu_ps(src + stride + i);
            __m128 a2 = _mm_loadu_ps(src + 2 * stride + i);
            __m128 a3 = _mm_loadu_ps(src + 3 * stride + i);
            _MM_TRANSPOSE4_PS(a0, a1, a2, a3);
            _mm_storeu_ps(dst + 4 * i, a0);
            _mm_storeu_ps(dst + 4 * i + 4, a1);
            _mm_storeu_ps(dst + 4 * i + 8, a2);
            _mm_storeu_ps(dst + 4 * i + 12, a3);
        }
    }
    static void from_lanes(const float *src, int count, float *const *dst) {
        for (int i = 0; i < count; i += 4) {
            __m128 a0 = _mm_loadu_ps(src + 4 * i), a1 = _mm_loadu_ps(src + 4 * i + 4);
            __m128 a2 = _mm_loadu_ps(src + 4 * i + 8), a3 = _mm_loadu_ps(src + 4 * i + 12);
            _MM_TRANSPOSE4_PS(a0, a1, a2, a3);
            _mm_storeu_ps(dst[0] + i, a0);
            _mm_storeu_ps(dst[1] + i, a1);
            _mm_storeu_ps(dst[2] + i, a2);
            _mm_storeu_ps(dst[3] + i, a3);
        }
    }
};
#endif

#if defined(__AVX2__)
template <> struct qmf_lane<f8> {
    static constexpr int width = 8;
    static f8 load(const float *p) { return f8::loadu(p); }
    static void store(float *p, f8 v) { f8::storeu(p, v); }
    static void to_lanes(const float *src, int stride, int count, float *dst) {
        for (int i = 0; i < count; i += 8) {
            __m256 v[8];
            for (int r = 0; r < 8; ++r) v[r] = _mm256_loadu_ps(src + r * stride + i);
            transpose8(v);
            for (int r = 0; r < 8; ++r) _mm256_storeu_ps(dst + 8 * (i + r), v[r]);
        }
    }
    static void from_lanes(const float *src, int count, float *const *dst) {
        for (int i = 0; i < count; i += 8) {
            __m256 v[8];
            for (int r = 0; r < 8; ++r) v[r] = _mm256_loadu_ps(src + 8 * (i + r));
            transpose8(v);
            for (int r = 0; r < 8; ++r) _mm256_storeu_ps(dst[r] + i, v[r]);
        }
    }
};
#endif

#if defined(__AVX512F__)
template <> struct qmf_lane<f16> {
    static constexpr int width = 16;
    static f16 load(const float *p) { return f16::loadu(p); }
    static void store(float *p, f16 v) { f16::storeu(p, v); }
    static void to_lanes(const float *src, int stride, int count, float *dst) {
        for (int i = 0; i < count; i += 16) {
            __m512 v[16];
            for (int r = 0; r < 16; ++r) v[r] = _mm512_loadu_ps(src + r * stride + i);
            transpose16(v);
            for (int r = 0; r < 16; ++r) _mm512_storeu_ps(dst + 16 * (i + r), v[r]);
        }
    }
    static void from_lanes(const float *src, int count, float *const *dst) {
        for (int i = 0; i < count; i += 16) {
            __m512 v[16];
            for (int r = 0; r < 16; ++r) v[r] = _mm512_loadu_ps(src + 16 * (i + r));
            transpose16(v);
            for (int r = 0; r < 16; ++r) _mm512_storeu_ps(dst[r] + i, v[r]);
        }
    }
};
#endif

// `count` (at most the lane width) slots of the analysis; missing lanes run on zeros. The
// scratch is reused as each stage ends (every page of stack a pass touches is resident).
template <typename T>
void qmf_analysis_pass(qmf_analysis_state &s, const float *in, int count, float (*re)[32],
                       float (*im)[32]) {
    using lane = qmf_lane<T>;
    constexpr int W = lane::width;
    const qmf_kernel_tables &t = qmf_tables();
    // The reversed folds of the slots, u(63 - m) at folds[64 l + m], then in lanes; later the
    // bands in lanes, real parts then imaginary parts.
    alignas(32) float folds[64 * W], in_lanes[64 * W];
    // Each coefficient loaded once for all the pass's slots; a missing slot reads the first's
    // window and is cleared after.
    const float *first = qmf_push_analysis(s, in, count);
    const float *x[W];
    for (int l = 0; l < W; ++l) x[l] = first + 32 * (l < count ? l : 0);
    for (int m = 0; m < 64; m += W) {
        T sum[W];
        const T c0 = lane::load(t.window_a[0] + m);
        for (int l = 0; l < W; ++l) sum[l] = lane::load(x[l] + 256 + m) * c0;
        for (int j = 1; j < 5; ++j) {
            const T c = lane::load(t.window_a[j] + m);
            for (int l = 0; l < W; ++l) sum[l] = sum[l] + lane::load(x[l] + 64 * (4 - j) + m) * c;
        }
        for (int l = 0; l < W; ++l) lane::store(folds + 64 * l + m, sum[l]);
    }
    if (count < W) std::memset(folds + 64 * count, 0, size_t(64 * (W - count)) * sizeof(float));
    lane::to_lanes(folds, 64, 64, in_lanes);
    fft_kernel::cpx<T> g[32];
    for (int j = 0; j < 32; ++j) {
        const T ur = lane::load(in_lanes + W * (63 - 2 * j));
        const T ui = lane::load(in_lanes + W * (62 - 2 * j));
        const T pr(t.a_pre_re[j]), pi(t.a_pre_im[j]);
        g[j] = {ur * pr - ui * pi, ur * pi + ui * pr};
    }
    fft_kernel::dft32(g, g); // in place: the kernel reads all of its input first
    float *wr = folds, *wi = folds + 32 * W;
    for (int k = 0; k < 32; ++k) {
        const fft_kernel::cpx<T> p = g[31 - k];
        const T qr = g[k].re, qi = -g[k].im;
        const T ar(t.a_p_re[k]), ai(t.a_p_im[k]), br(t.a_q_re[k]), bi(t.a_q_im[k]);
        lane::store(wr + W * k, (ar * p.re - ai * p.im) + (br * qr - bi * qi));
        lane::store(wi + W * k, (ar * p.im + ai * p.re) + (br * qi + bi * qr));
    }
    float *spare = in_lanes;
    float *to_re[W], *to_im[W];
    for (int l = 0; l < W; ++l) {
        to_re[l] = l < count ? re[l] : spare;
        to_im[l] = l < count ? im[l] : spare + 32;
    }
    lane::from_lanes(wr, 32, to_re);
    lane::from_lanes(wi, 32, to_im);
}

// `count` (at most the lane width) slots of the synthesis; missing lanes run on zeros.
template <typename T>
void qmf_synthesis_pass(qmf_synthesis_state &s, const float (*re)[64], const float (*im)[64],
                        int count, float *out) {
    using lane = qmf_lane<T>;
    constexpr int W = lane::width;
    const qmf_kernel_tables &t = qmf_tables();
    // in_lanes: the bands in lanes (real parts, then imaginary parts), later v(r) at W r.
    // rows: a short pass's bands padded with zeros.
    alignas(32) float in_lanes[128 * W], rows[128 * W];
    float *xr = in_lanes, *xi = in_lanes + 64 * W;
    if (count == W) {
        lane::to_lanes(re[0], 64, 64, xr);
        lane::to_lanes(im[0], 64, 64, xi);
    } else {
        std::memset(rows, 0, sizeof rows);
        for (int l = 0; l < count; ++l) {
            std::memcpy(rows + 64 * l, re[l], 64 * sizeof(float));
            std::memcpy(rows + 64 * (W + l), im[l], 64 * sizeof(float));
        }
        lane::to_lanes(rows, 64, 64, xr);
        lane::to_lanes(rows + 64 * W, 64, 64, xi);
    }
    fft_kernel::cpx<T> a[32], b[32];
    for (int n = 0; n < 32; ++n) {
        const T pr(t.s_pre_re[n]), pi(t.s_pre_im[n]);
        const T ar = lane::load(xr + W * 2 * n), ai = lane::load(xr + W * (63 - 2 * n));
        const T br = lane::load(xi + W * (63 - 2 * n)), bi = lane::load(xi + W * 2 * n);
        a[n] = {ar * pr - ai * pi, ar * pi + ai * pr};
        b[n] = {br * pr - bi * pi, br * pi + bi * pr};
    }
    fft_kernel::dft32(a, a); // in place: the kernel reads all of its input first
    fft_kernel::dft32(b, b);
    float *v = in_lanes;
    for (int m = 0; m < 32; ++m) {
        const T qr(t.s_post_re[m]), qi(t.s_post_im[m]);
        const T a_even = a[m].re * qr - a[m].im * qi, a_odd = a[m].re * qi + a[m].im * qr;
        const T b_even = b[m].re * qr - b[m].im * qi, b_odd = b[m].re * qi + b[m].im * qr;
        // A(2m) = a_even, A(63 - 2m) = -a_odd; B(2m) = b_even, B(63 - 2m) = b_odd.
        lane::store(v + W * 2 * m, b_even - a_even);
        lane::store(v + W * (127 - 2 * m), a_even + b_even);
        lane::store(v + W * (63 - 2 * m), b_odd + a_odd);
        lane::store(v + W * (64 + 2 * m), b_odd - a_odd);
    }
    // Straight into the history: a newer slot goes below an older one's window.
    float *const first = qmf_push_synthesis(s, count);
    alignas(32) float spare[128];
    float *to[W];
    for (int l = 0; l < W; ++l) to[l] = l < count ? first - 128 * l : spare;
    lane::from_lanes(v, 128, to);
    // The window sums, each coefficient loaded once for all the pass's slots (a missing slot
    // reads the first's values and writes nowhere that is kept).
    alignas(32) float junk[64];
    const float *h[W];
    float *o[W];
    for (int l = 0; l < W; ++l) {
        h[l] = to[l < count ? l : 0];
        o[l] = l < count ? out + 64 * l : junk;
    }
    for (int k = 0; k < 64; k += W) {
        T sum[W];
        const T c0 = lane::load(t.window_s[0] + k);
        for (int l = 0; l < W; ++l) sum[l] = lane::load(h[l] + k) * c0;
        for (int i = 1; i < 10; ++i) {
            const int at = 256 * (i / 2) + 192 * (i % 2) + k;
            const T c = lane::load(t.window_s[i] + k);
            for (int l = 0; l < W; ++l) sum[l] = sum[l] + lane::load(h[l] + at) * c;
        }
        for (int l = 0; l < W; ++l) lane::store(o[l] + k, sum[l]);
    }
}

// A frame of slots through the passes of one lane type.
template <typename T>
void qmf_analysis_lanes(qmf_analysis_state &s, const float *in, int slots, float (*re)[32],
                        float (*im)[32]) {
    constexpr int W = qmf_lane<T>::width;
    for (int l = 0; l < slots; l += W) {
        const int count = slots - l < W ? slots - l : W;
        qmf_analysis_pass<T>(s, in + 32 * l, count, re + l, im + l);
    }
}

template <typename T>
void qmf_synthesis_lanes(qmf_synthesis_state &s, const float (*re)[64], const float (*im)[64],
                         int slots, float *out) {
    constexpr int W = qmf_lane<T>::width;
    for (int l = 0; l < slots; l += W) {
        const int count = slots - l < W ? slots - l : W;
        qmf_synthesis_pass<T>(s, re + l, im + l, count, out + 64 * l);
    }
}

} // namespace
