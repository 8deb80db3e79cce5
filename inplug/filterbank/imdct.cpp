// MDCT and IMDCT of N = 2048 and 256 points through an M = N/4 point complex FFT. The inputs are
// folded into M complex values, turned by e^(j theta (i + 1/8)) with theta = 2 pi / N, transformed,
// and turned again on the way out. The FFT order tables are applied where the work area is
// written (IMDCT) or read (MDCT), so the transforms never reorder separately. The AVX2 and
// AVX-512 IMDCTs go further: their pre-twiddles write the FFT kernels' lanes (columns) directly,
// so the kernels skip their input transpose; their post-twiddles can also do the synthesis
// window step on their outputs.
//
// The turning factors are the running rotation c' = c c1 - s s1, s' = s c1 + c s1 (each step
// rounded to float) started at theta/8; the sequence never changes, so it is run once at start-up
// and kept per size. Each twiddle expression is evaluated in double and rounded once, two lanes of
// double at a time with SSE2 (four and eight with AVX2 and AVX-512, in imdct_avx2.cpp and
// imdct_avx512.cpp); the results equal transform_reference.cpp float for float.
#include "filterbank/float_rules.h"

#include "filterbank/imdct.h"

#include "filterbank/fft.h"
#include "filterbank/fft_kernels.h"
#include "filterbank/fft_wide.h"
#include "filterbank/imdct_wide.h"
#include "filterbank/transform_reference.h"

#include <cstring>

namespace {

// The plain forms.
void imdct_into_plain(transform_scratch &, const float *coefs, float *out, int n) {
    if (coefs != out) std::memmove(out, coefs, sizeof(float) * size_t(n / 2));
    imdct_reference(out, n);
}

void mdct_plain(transform_scratch &, float *buffer, int n) {
    mdct_reference(buffer, n);
}

} // namespace

#if AACPLUG_SSE2

#include <emmintrin.h>

#include <cmath>
#include <numbers>

namespace {

// Use i of the running rotation as doubles (c, c) and (s, s).
struct rotation_entry {
    alignas(16) double c[2];
    alignas(16) double s[2];
};

void fill_rotation(rotation_entry *rot, int n) {
    const double theta = 2.0 * std::numbers::pi / n;
    const double c1 = static_cast<float>(std::cos(theta));
    const double s1 = static_cast<float>(std::sin(theta));
    float c = static_cast<float>(std::cos(theta / 8.0));
    float s = static_cast<float>(std::sin(theta / 8.0));
    for (int i = 0; i < n / 4; ++i) {
        rot[i].c[0] = rot[i].c[1] = c;
        rot[i].s[0] = rot[i].s[1] = s;
        const float cn = static_cast<float>(c * c1 - s * s1);
        const float sn = static_cast<float>(s * c1 + c * s1);
        c = cn;
        s = sn;
    }
}

// The signed and scaled rotation two uses at a time (imdct_wide.h), which the SSE2 twiddles read
// too.
void fill_quads(rotation_quad *q, const rotation_entry *rot, int n) {
    const double g = 2.0 / n;
    for (int t = 0; t < n / 8; ++t)
        for (int h = 0; h < 2; ++h) {
            const double c = rot[2 * t + h].c[0], sn = rot[2 * t + h].s[0];
            q[t].pre_c[2 * h] = -c;
            q[t].pre_c[2 * h + 1] = c;
            q[t].pre_s[2 * h] = -sn;
            q[t].pre_s[2 * h + 1] = -sn;
            q[t].post_c[2 * h] = g * c;
            q[t].post_c[2 * h + 1] = g * c;
            q[t].post_s[2 * h] = -(g * sn);
            q[t].post_s[2 * h + 1] = g * sn;
        }
}

#if AACPLUG_WIDE_VECTORS
// The tables of the wider levels (imdct_wide.h).
// Octet t holds the lanes of quads 2t and 2t + 1 side by side.
void fill_octets(rotation_octet *o, const rotation_quad *q, int n) {
    for (int t = 0; t < n / 16; ++t)
        for (int h = 0; h < 2; ++h)
            for (int l = 0; l < 4; ++l) {
                o[t].pre_c[4 * h + l] = q[2 * t + h].pre_c[l];
                o[t].pre_s[4 * h + l] = q[2 * t + h].pre_s[l];
                o[t].post_c[4 * h + l] = q[2 * t + h].post_c[l];
                o[t].post_s[4 * h + l] = q[2 * t + h].post_s[l];
            }
}

// Group g of the columns: use 16g + column_lane_use[b] of the 2048-point rotation in lane b.
void fill_columns(rotation_column *rc, const rotation_entry *rot) {
    for (int g = 0; g < 32; ++g)
        for (int b = 0; b < 16; ++b) {
            const rotation_entry &e = rot[16 * g + column_lane_use[b]];
            rc[g].neg_c[b] = -e.c[0];
            rc[g].neg_s[b] = -e.s[0];
        }
}

void fill_split(rotation_split *rs, const rotation_entry *rot) {
    const double g = 2.0 / 2048;
    for (int t = 0; t < 512; t += 8)
        for (int l = 0; l < 8; ++l) {
            const rotation_entry &e = rot[t + split_lane_value[l]];
            rs->gc[t + l] = g * e.c[0];
            rs->gs[t + l] = g * e.s[0];
        }
}

void fill_lanes(rotation_lanes *rl, const rotation_entry *rot) {
    const double g = 2.0 / 256;
    for (int i = 0; i < 64; ++i) {
        rl->c[i] = rot[i].c[0];
        rl->s[i] = rot[i].s[0];
        rl->gc[i] = g * rot[i].c[0];
        rl->gs[i] = g * rot[i].s[0];
    }
}

// Group g of four 256-point transforms: use 4g + r in lanes r, 4 + r, 8 + r, 12 + r.
void fill_columns_x4(rotation_column *rc, const rotation_entry *rot) {
    for (int g = 0; g < 16; ++g)
        for (int b = 0; b < 16; ++b) {
            const rotation_entry &e = rot[4 * g + (b & 3)];
            rc[g].neg_c[b] = -e.c[0];
            rc[g].neg_s[b] = -e.s[0];
        }
}
#endif

// The rotation factors of both sizes in the layouts of every form: built at load, then only read.
struct transform_tables {
    rotation_entry rot_2048[512];
    rotation_entry rot_256[64];
    rotation_quad quad_2048[256];
    rotation_quad quad_256[32];
#if AACPLUG_WIDE_VECTORS
    rotation_octet octet_2048[128];
    rotation_octet octet_256[16];
    rotation_column column_256_x4[16];
    rotation_column column_2048[32];
    rotation_split split_2048;
    rotation_lanes lanes_256;
#endif

    transform_tables() : rot_2048{}, rot_256{} {
        fill_rotation(rot_2048, 2048);
        fill_rotation(rot_256, 256);
        fill_quads(quad_2048, rot_2048, 2048);
        fill_quads(quad_256, rot_256, 256);
#if AACPLUG_WIDE_VECTORS
        fill_octets(octet_2048, quad_2048, 2048);
        fill_octets(octet_256, quad_256, 256);
        fill_columns_x4(column_256_x4, rot_256);
        fill_columns(column_2048, rot_2048);
        fill_split(&split_2048, rot_2048);
        fill_lanes(&lanes_256, rot_256);
#endif
    }
};

const transform_tables tables;

inline __m128d swap_lanes(__m128d a) {
    return _mm_shuffle_pd(a, a, 1);
}
inline __m128d flip(__m128d a, double lo, double hi) {
    return _mm_xor_pd(a, _mm_setr_pd(lo, hi));
}
// Two floats from p into double lanes.
inline __m128d load_pair(const float *p) {
    return _mm_cvtps_pd(_mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double *>(p))));
}
inline __m128d make_pair(float lo, float hi) {
    return _mm_cvtps_pd(_mm_unpacklo_ps(_mm_set_ss(lo), _mm_set_ss(hi)));
}
inline void store_pair(float *p, __m128d v) {
    _mm_storel_pi(reinterpret_cast<__m64 *>(p), _mm_cvtpd_ps(v));
}

// (d0 c0 + d1 s0, d1 c1 + d0 s1): the quads' signed and scaled rotation on a use's pair of doubles.
inline __m128d turn(__m128d d, const double *c, const double *s) {
    return _mm_add_pd(_mm_mul_pd(d, _mm_load_pd(c)), _mm_mul_pd(swap_lanes(d), _mm_load_pd(s)));
}

// The pre-twiddle into the work area at the positions of order, and the FFT.
template <int N>
void pre_twiddle_fft(float *w, const float *in, const rotation_quad *rq, const int32_t *order) {
    constexpr int M = N / 4;
    // (re + j im)(c + j s) with re = -x[2i], im = x[N/2 - 1 - 2i]: lanes (x, im)(-c, c) and
    // (im, x)(-s, -s), uses i and i + 1 from two four-float loads.
    const rotation_quad *q = rq;
    for (int i = 0; i < M; i += 2, ++q) {
        const __m128 t =
            _mm_shuffle_ps(_mm_loadu_ps(in + 2 * i), _mm_loadu_ps(in + N / 2 - 4 - 2 * i),
                           _MM_SHUFFLE(1, 3, 2, 0));
        const __m128 d = _mm_shuffle_ps(t, t, _MM_SHUFFLE(3, 1, 2, 0)); // x, im of i and i + 1
        const __m128d d0 = _mm_cvtps_pd(d), d1 = _mm_cvtps_pd(_mm_movehl_ps(d, d));
        const __m128 f = _mm_movelh_ps(_mm_cvtpd_ps(turn(d0, q->pre_c, q->pre_s)),
                                       _mm_cvtpd_ps(turn(d1, q->pre_c + 2, q->pre_s + 2)));
        _mm_storel_pi(reinterpret_cast<__m64 *>(w + 2 * order[i]), f);
        _mm_storeh_pi(reinterpret_cast<__m64 *>(w + 2 * order[i + 1]), f);
    }
    fft_forms_at(vector_level::sse2).inverse(w, M);
}

// The post-twiddle of the transformed work area. E = g (zr c - zi s), F = g (zi c + zr s) with
// g = 2/N, a power of two, so g c and g s are exact. Uses i < N/8 and i' = M - 1 - i fill
// neighbouring outputs, so they go together:
// y[N/4 + 2i] = F, y[N/4 + 2i + 1] = E'; y[3N/4 + 2i] = E, y[3N/4 + 2i + 1] = F';
// y[3N/4 - 2 - 2i] = F', y[3N/4 - 1 - 2i] = E; y[N/4 - 2 - 2i] = -E', y[N/4 - 1 - 2i] = -F.
// Two uses i, i + 1 and their partners j - 1, j a step; put(i, a, b) receives the step's y at
// N/4 + 2i and 3N/4 - 4 - 2i (the low and high halves of a), at 3N/4 + 2i and N/4 - 4 - 2i (of b).
template <int N, typename Put>
inline void post_twiddle(const float *w, const rotation_quad *rq, Put put) {
    constexpr int M = N / 4;
    const __m128 neg_hi = _mm_setr_ps(0.0f, 0.0f, -0.0f, -0.0f);
    const rotation_quad *qi = rq, *qj = rq + (M - 2) / 2;
    for (int i = 0; i < N / 8; i += 2, ++qi, --qj) {
        const int j = M - 1 - i;
        const __m128 zi = _mm_loadu_ps(w + 2 * i), zj = _mm_loadu_ps(w + 2 * (j - 1));
        const __m128 e = _mm_movelh_ps(_mm_cvtpd_ps(turn(_mm_cvtps_pd(zi), qi->post_c, qi->post_s)),
                                       _mm_cvtpd_ps(turn(_mm_cvtps_pd(_mm_movehl_ps(zi, zi)),
                                                         qi->post_c + 2, qi->post_s + 2)));
        const __m128 ej =
            _mm_movelh_ps(_mm_cvtpd_ps(turn(_mm_cvtps_pd(zj), qj->post_c, qj->post_s)),
                          _mm_cvtpd_ps(turn(_mm_cvtps_pd(_mm_movehl_ps(zj, zj)), qj->post_c + 2,
                                            qj->post_s + 2)));
        // E F E' F' of use i with its partner j, and of use i + 1 with j - 1.
        const __m128 v0 = _mm_shuffle_ps(e, ej, _MM_SHUFFLE(3, 2, 1, 0));
        const __m128 v1 = _mm_shuffle_ps(e, ej, _MM_SHUFFLE(1, 0, 3, 2));
        const __m128 a0 = _mm_shuffle_ps(v0, v0, _MM_SHUFFLE(0, 3, 2, 1)); // F E' F' E
        const __m128 a1 = _mm_shuffle_ps(v1, v1, _MM_SHUFFLE(0, 3, 2, 1));
        const __m128 b0 = _mm_xor_ps(_mm_shuffle_ps(v0, v0, _MM_SHUFFLE(1, 2, 3, 0)), neg_hi);
        const __m128 b1 = _mm_xor_ps(_mm_shuffle_ps(v1, v1, _MM_SHUFFLE(1, 2, 3, 0)), neg_hi);
        put(i, a0, a1, b0, b1);
    }
}

template <int N>
void imdct_n(float *w, const float *in, float *x, const rotation_quad *rq, const int32_t *order) {
    pre_twiddle_fft<N>(w, in, rq, order);
    post_twiddle<N>(w, rq, [x](int i, __m128 a0, __m128 a1, __m128 b0, __m128 b1) {
        _mm_storeu_ps(x + N / 4 + 2 * i, _mm_movelh_ps(a0, a1));
        _mm_storeu_ps(x + 3 * N / 4 - 4 - 2 * i, _mm_movehl_ps(a0, a1));
        _mm_storeu_ps(x + 3 * N / 4 + 2 * i, _mm_movelh_ps(b0, b1));
        _mm_storeu_ps(x + N / 4 - 4 - 2 * i, _mm_movehl_ps(b0, b1));
    });
}

inline __m128 reversed(__m128 v) {
    return _mm_shuffle_ps(v, v, _MM_SHUFFLE(0, 1, 2, 3));
}

// The IMDCT with the window step of ws on its outputs, so y is never stored: each step's y at
// fwd = N/4 + 2i and bwd = N/4 - 4 - 2i of both halves. The added values there are read before
// second is written, so added may be second (or first); a first-half position from count on adds
// -0.0, which leaves every product as it is, as the plain step that adds nothing.
template <int N, bool KeepFirst>
void imdct_window_n(float *w, const float *in, const rotation_quad *rq, const int32_t *order,
                    const window_step &ws) {
    pre_twiddle_fft<N>(w, in, rq, order);
    const __m128 minus_zero = _mm_set1_ps(-0.0f);
    const float *const left = ws.left, *const right = ws.right, *const added = ws.added;
    float *const first = ws.first, *const second = ws.second, *const kept = ws.windowed_first;
    const int count = ws.count;
    post_twiddle<N>(w, rq, [&](int i, __m128 a0, __m128 a1, __m128 b0, __m128 b1) {
        const int fwd = N / 4 + 2 * i, bwd = N / 4 - 4 - 2 * i;
        const __m128 lo_fwd = _mm_movelh_ps(a0, a1), hi_bwd = _mm_movehl_ps(a0, a1);
        const __m128 hi_fwd = _mm_movelh_ps(b0, b1), lo_bwd = _mm_movehl_ps(b0, b1);
        const __m128 ov_fwd = fwd < count ? _mm_loadu_ps(added + fwd) : minus_zero;
        const __m128 ov_bwd = _mm_loadu_ps(added + bwd);
        const __m128 first_fwd = _mm_mul_ps(lo_fwd, _mm_loadu_ps(left + fwd));
        const __m128 first_bwd = _mm_mul_ps(lo_bwd, _mm_loadu_ps(left + bwd));
        if constexpr (KeepFirst) {
            _mm_storeu_ps(kept + fwd, first_fwd);
            _mm_storeu_ps(kept + bwd, first_bwd);
        }
        _mm_storeu_ps(first + fwd, _mm_add_ps(first_fwd, ov_fwd));
        _mm_storeu_ps(first + bwd, _mm_add_ps(first_bwd, ov_bwd));
        // second[x] = y[N/2 + x] right[N/2 - 1 - x]: the four from bwd reversed at fwd, and back.
        _mm_storeu_ps(second + fwd, _mm_mul_ps(hi_fwd, reversed(_mm_loadu_ps(right + bwd))));
        _mm_storeu_ps(second + bwd, _mm_mul_ps(hi_bwd, reversed(_mm_loadu_ps(right + fwd))));
    });
}

template <int N> void mdct_n(float *w, float *z, const rotation_entry *rot, const int32_t *order) {
    constexpr int M = N / 4;
    // (re + j im)(c - j s): lanes (re, im)(c, c) and (im, re)(s, -s).
    for (int i = 0; i < N / 8; ++i) {
        const float re = z[3 * N / 4 - 1 - 2 * i] + z[3 * N / 4 + 2 * i];
        const float im = z[N / 4 + 2 * i] - z[N / 4 - 1 - 2 * i];
        const __m128d d = make_pair(re, im);
        const __m128d s = flip(_mm_load_pd(rot[i].s), 0.0, -0.0);
        store_pair(w + 2 * i,
                   _mm_add_pd(_mm_mul_pd(d, _mm_load_pd(rot[i].c)), _mm_mul_pd(swap_lanes(d), s)));
    }
    for (int i = N / 8; i < M; ++i) {
        const float re = z[3 * N / 4 - 1 - 2 * i] - z[2 * i - N / 4];
        const float im = z[N / 4 + 2 * i] + z[5 * N / 4 - 1 - 2 * i];
        const __m128d d = make_pair(re, im);
        const __m128d s = flip(_mm_load_pd(rot[i].s), 0.0, -0.0);
        store_pair(w + 2 * i,
                   _mm_add_pd(_mm_mul_pd(d, _mm_load_pd(rot[i].c)), _mm_mul_pd(swap_lanes(d), s)));
    }
    fft_forms_at(vector_level::sse2).forward(w, M);
    // P = 2 (zr c + zi s), Q = 2 (zi c - zr s) from position order[i]. Uses i < M/2 and
    // i' = M - 1 - i fill neighbouring outputs: X[2i] = -P, X[2i + 1] = Q';
    // X[N/2 - 2 - 2i] = -P', X[N/2 - 1 - 2i] = Q; X[N/2 + 2i] = -Q, X[N/2 + 2i + 1] = P';
    // X[N - 2 - 2i] = -Q', X[N - 1 - 2i] = P.
    const __m128d two = _mm_set1_pd(2.0);
    const __m128 neg_even = _mm_setr_ps(-0.0f, 0.0f, -0.0f, 0.0f);
    for (int i = 0; i < M / 2; ++i) {
        const int j = M - 1 - i;
        const __m128d zi = load_pair(w + 2 * order[i]), zj = load_pair(w + 2 * order[j]);
        const __m128d c = _mm_mul_pd(two, _mm_load_pd(rot[i].c));
        const __m128d s = flip(_mm_mul_pd(two, _mm_load_pd(rot[i].s)), 0.0, -0.0);
        const __m128d cj = _mm_mul_pd(two, _mm_load_pd(rot[j].c));
        const __m128d sj = flip(_mm_mul_pd(two, _mm_load_pd(rot[j].s)), 0.0, -0.0);
        const __m128d pq = _mm_add_pd(_mm_mul_pd(zi, c), _mm_mul_pd(swap_lanes(zi), s));
        const __m128d pqj = _mm_add_pd(_mm_mul_pd(zj, cj), _mm_mul_pd(swap_lanes(zj), sj));
        const __m128 v = _mm_movelh_ps(_mm_cvtpd_ps(pq), _mm_cvtpd_ps(pqj)); // P Q P' Q'
        const __m128 a = _mm_xor_ps(_mm_shuffle_ps(v, v, _MM_SHUFFLE(1, 2, 3, 0)), neg_even);
        const __m128 b = _mm_xor_ps(_mm_shuffle_ps(v, v, _MM_SHUFFLE(0, 3, 2, 1)), neg_even);
        _mm_storel_pi(reinterpret_cast<__m64 *>(z + 2 * i), a);
        _mm_storeh_pi(reinterpret_cast<__m64 *>(z + N / 2 - 2 - 2 * i), a);
        _mm_storel_pi(reinterpret_cast<__m64 *>(z + N / 2 + 2 * i), b);
        _mm_storeh_pi(reinterpret_cast<__m64 *>(z + N - 2 - 2 * i), b);
    }
}

void imdct_into_sse2(transform_scratch &scratch, const float *coefs, float *out, int n) {
    if (n == 2048)
        imdct_n<2048>(scratch.work, coefs, out, tables.quad_2048, fft_order_512.data());
    else if (n == 256)
        imdct_n<256>(scratch.work, coefs, out, tables.quad_256, fft_order_64.data());
}

void imdct_long_window_sse2(transform_scratch &scratch, const float *coefs,
                            const window_step &step) {
    if (step.windowed_first)
        imdct_window_n<2048, true>(scratch.work, coefs, tables.quad_2048, fft_order_512.data(),
                                   step);
    else
        imdct_window_n<2048, false>(scratch.work, coefs, tables.quad_2048, fft_order_512.data(),
                                    step);
}

// The window step of short window win, whose halves cover frame samples 448 + 128 win and on:
// frame sample s is out[s] before 1024 and overlap[s - 1024] from there. The run that crosses
// over, samples 960..1087 (window 3's second half, window 4's first), goes to crossing instead;
// window 0 adds onto the old overlap[448..], read before window 7's second half replaces it.
window_step short_window_step(int win, float *overlap, float *out, const float *first_left,
                              const float *half, float *crossing) {
    const auto at = [&](int s) { return s < 1024 ? out + s : overlap + (s - 1024); };
    float *first = win == 4 ? crossing : at(448 + 128 * win);
    float *second = win == 3 ? crossing : at(576 + 128 * win);
    const float *added = win == 0 ? overlap + 448 : first;
    return {win == 0 ? first_left : half, half, added, 128, first, second, nullptr};
}

void split_crossing(const float *crossing, float *overlap, float *out) {
    std::memcpy(out + 960, crossing, sizeof(float) * 64);
    std::memcpy(overlap, crossing + 64, sizeof(float) * 64);
}

void imdct_short_windows_sse2(transform_scratch &scratch, const float *coefs, float *overlap,
                              float *out, const float *first_left, const float *half) {
    alignas(64) float crossing[128];
    for (int win = 0; win < 8; ++win)
        imdct_window_n<256, false>(
            scratch.work, coefs + 128 * win, tables.quad_256, fft_order_64.data(),
            short_window_step(win, overlap, out, first_left, half, crossing));
    split_crossing(crossing, overlap, out);
}

void mdct_sse2(transform_scratch &scratch, float *buffer, int n) {
    if (n == 2048)
        mdct_n<2048>(scratch.work, buffer, tables.rot_2048, fft_order_512.data());
    else if (n == 256)
        mdct_n<256>(scratch.work, buffer, tables.rot_256, fft_order_64.data());
}

#if AACPLUG_WIDE_VECTORS
void imdct_into_avx2(transform_scratch &scratch, const float *coefs, float *out, int n) {
    if (n == 2048) {
        imdct_pre_twiddle_columns_avx2(coefs, scratch.work, tables.column_2048);
        fft_inverse_512_columns_avx2(scratch.work);
        imdct_post_twiddle_avx2(scratch.work, out, tables.quad_2048, n);
    } else if (n == 256) {
        imdct_pre_twiddle_avx2(coefs, scratch.work, tables.quad_256, fft_order_64.data(), n);
        fft_inverse_avx2(scratch.work, 64);
        imdct_post_twiddle_avx2(scratch.work, out, tables.quad_256, n);
    }
}

// The FFT leaves its result in the split layout, real and imaginary parts in whole vectors, which
// the post-twiddle takes without exchanging lanes.
void imdct_long_window_avx2(transform_scratch &scratch, const float *coefs,
                            const window_step &step) {
    imdct_pre_twiddle_columns_exchanged_avx2(coefs, scratch.work, tables.column_2048);
    fft_inverse_512_split_avx2(scratch.work);
    imdct_post_twiddle_window_split_avx2(scratch.work, &tables.split_2048, step);
}

// The eight windows at once, one per lane: every step is a whole-vector operation, the FFT order
// a choice of row and the butterflies' and rotation's factors broadcasts.
void imdct_short_windows_avx2(transform_scratch &scratch, const float *coefs, float *overlap,
                              float *out, const float *first_left, const float *half) {
    imdct_pre_twiddle_lanes_avx2(coefs, scratch.work, &tables.lanes_256, fft_order_64.data());
    fft_inverse_64_x8_lanes_avx2(scratch.work);
    imdct_post_twiddle_window_lanes_avx2(scratch.work, scratch.rows, &tables.lanes_256, overlap,
                                         out, first_left, half);
}

void imdct_into_avx512(transform_scratch &scratch, const float *coefs, float *out, int n) {
    if (n == 2048) {
        // Straight into the kernels' lanes: no scattered stores, no transpose.
        imdct_pre_twiddle_columns_avx512(coefs, scratch.work, tables.column_2048);
        fft_inverse_512_columns_avx512(scratch.work);
        imdct_post_twiddle_avx512(scratch.work, out, tables.octet_2048, n);
    } else if (n == 256) {
        imdct_pre_twiddle_avx512(coefs, scratch.work, tables.octet_256, fft_order_64.data(), n);
        fft_inverse_avx512(scratch.work, 64);
        imdct_post_twiddle_avx512(scratch.work, out, tables.octet_256, n);
    }
}

void imdct_long_window_avx512(transform_scratch &scratch, const float *coefs,
                              const window_step &step) {
    imdct_pre_twiddle_columns_avx512(coefs, scratch.work, tables.column_2048);
    fft_inverse_512_columns_avx512(scratch.work);
    imdct_post_twiddle_window_avx512(scratch.work, tables.octet_2048, step, 2048);
}

void imdct_short_windows_avx512(transform_scratch &scratch, const float *coefs, float *overlap,
                                float *out, const float *first_left, const float *half) {
    alignas(64) float crossing[128];
    for (int four = 0; four < 8; four += 4) {
        imdct_pre_twiddle_columns_x4_avx512(coefs + 128 * four, scratch.work, tables.column_256_x4);
        fft_inverse_64_x4_columns_avx512(scratch.work);
        for (int t = 0; t < 4; ++t)
            imdct_post_twiddle_window_avx512(
                scratch.work + 128 * t, tables.octet_256,
                short_window_step(four + t, overlap, out, first_left, half, crossing), 256);
    }
    split_crossing(crossing, overlap, out);
}
#endif

} // namespace

#endif // AACPLUG_SSE2

namespace {

constexpr imdct_forms listed_forms[] = {
    {vector_level::plain, imdct_into_plain, mdct_plain, nullptr, nullptr},
#if AACPLUG_SSE2
    {vector_level::sse2, imdct_into_sse2, mdct_sse2, imdct_long_window_sse2,
     imdct_short_windows_sse2},
#endif
#if AACPLUG_WIDE_VECTORS
    // The MDCT (long-term prediction only) has no wider forms.
    {vector_level::avx2, imdct_into_avx2, mdct_sse2, imdct_long_window_avx2,
     imdct_short_windows_avx2},
    {vector_level::avx512, imdct_into_avx512, mdct_sse2, imdct_long_window_avx512,
     imdct_short_windows_avx512},
#endif
};

constexpr vector_forms<imdct_forms> forms = vector_form_table(listed_forms);

} // namespace

const imdct_forms &imdct_forms_at(vector_level level) {
    return form_at(forms, level);
}

void imdct(transform_scratch &scratch, float *buffer, int n) {
    chosen_form<forms>().into(scratch, buffer, buffer, n);
}

void imdct_into(transform_scratch &scratch, const float *coefs, float *out, int n) {
    chosen_form<forms>().into(scratch, coefs, out, n);
}

void mdct(transform_scratch &scratch, float *buffer, int n) {
    chosen_form<forms>().mdct(scratch, buffer, n);
}
