// Built with AVX-512 enabled (see CMakeLists.txt). Everything here has internal linkage or takes
// its tables from imdct.cpp, so no code of this file runs before the processor check.
#include "filterbank/float_rules.h"

#include "filterbank/imdct_wide.h"

// GCC 12's AVX-512 intrinsics start many results from an undefined vector and then warn about it.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

namespace {

// The pairs of double lanes exchanged.
inline __m512d swap_lanes(__m512d a) {
    return _mm512_permute_pd(a, 0x55);
}

template <int N>
void pre_twiddle(const float *in, float *w, const rotation_octet *ro, const int32_t *order) {
    constexpr int M = N / 4;
    double *wz = reinterpret_cast<double *>(w); // a work position is a complex value
    // in[2i], in[N/2 - 1 - 2i] for uses i .. i + 3: the even floats of eight from the front, the
    // odd ones of eight from the back in reverse.
    const __m256i pick = _mm256_setr_epi32(0, 15, 2, 13, 4, 11, 6, 9);
    const float *fwd = in, *bwd = in + N / 2 - 8;
    for (int i = 0; i < M; i += 4, fwd += 8, bwd -= 8, ++ro) {
        const __m512d d = _mm512_cvtps_pd(
            _mm256_permutex2var_ps(_mm256_loadu_ps(fwd), pick, _mm256_loadu_ps(bwd)));
        const __m512d r = _mm512_add_pd(_mm512_mul_pd(d, _mm512_load_pd(ro->pre_c)),
                                        _mm512_mul_pd(swap_lanes(d), _mm512_load_pd(ro->pre_s)));
        const __m256 f = _mm512_cvtpd_ps(r);
        const __m128d lo = _mm_castps_pd(_mm256_castps256_ps128(f));
        const __m128d hi = _mm_castps_pd(_mm256_extractf128_ps(f, 1));
        _mm_storel_pd(wz + uint32_t(order[i]), lo);
        _mm_storeh_pd(wz + uint32_t(order[i + 1]), lo);
        _mm_storel_pd(wz + uint32_t(order[i + 2]), hi);
        _mm_storeh_pd(wz + uint32_t(order[i + 3]), hi);
    }
}

// Lane picks of the front floats in[2u] and of the back floats in[N/2 - 1 - 2u] of the uses
// column_lane_use, from 32 floats each.
struct column_picks {
    alignas(64) int32_t front[16];
    alignas(64) int32_t back[16];
};

constexpr column_picks make_column_picks() {
    column_picks p{};
    for (int b = 0; b < 16; ++b) {
        p.front[b] = 2 * column_lane_use[b];
        p.back[b] = 31 - 2 * column_lane_use[b];
    }
    return p;
}

constexpr column_picks picks = make_column_picks();

// Blocks whose value g comes from group g - 1 (those of uses 16g + 11 .. 16g + 15).
constexpr __mmask16 from_previous_group() {
    __mmask16 m = 0;
    for (int b = 0; b < 16; ++b)
        if (column_lane_use[b] >= 11) m = static_cast<__mmask16>(m | 1u << b);
    return m;
}

// Eight lanes of the turn: re = x (-c) + y (-s), im = y c + x (-s), the lanes of pre_twiddle.
inline void turn_eight(__m256 x, __m256 y, const double *neg_c, const double *neg_s, __m256 &re,
                       __m256 &im) {
    const __m512d xd = _mm512_cvtps_pd(x), yd = _mm512_cvtps_pd(y);
    const __m512d nc = _mm512_load_pd(neg_c), ns = _mm512_load_pd(neg_s);
    const __m512d c = _mm512_castsi512_pd(
        _mm512_xor_si512(_mm512_castpd_si512(nc), _mm512_set1_epi64(0x8000000000000000ll)));
    re = _mm512_cvtpd_ps(_mm512_add_pd(_mm512_mul_pd(xd, nc), _mm512_mul_pd(yd, ns)));
    im = _mm512_cvtpd_ps(_mm512_add_pd(_mm512_mul_pd(yd, c), _mm512_mul_pd(xd, ns)));
}

inline __m512 join(__m256 lo, __m256 hi) {
    return _mm512_insertf32x8(_mm512_castps256_ps512(lo), hi, 1);
}

// Sixteen uses turned: x and y their front and back floats, rc their rotation.
inline void turn_sixteen(__m512 x, __m512 y, const rotation_column *rc, __m512 &re, __m512 &im) {
    __m256 re_lo, im_lo, re_hi, im_hi;
    turn_eight(_mm512_castps512_ps256(x), _mm512_castps512_ps256(y), rc->neg_c, rc->neg_s, re_lo,
               im_lo);
    turn_eight(_mm512_extractf32x8_ps(x, 1), _mm512_extractf32x8_ps(y, 1), rc->neg_c + 8,
               rc->neg_s + 8, re_hi, im_hi);
    re = join(re_lo, re_hi);
    im = join(im_lo, im_hi);
}

// Group g of the 2048-point uses turned, in block lanes.
inline void turn_group(const float *in, int g, const rotation_column *rc, __m512 &re, __m512 &im) {
    constexpr int N = 2048;
    const float *fwd = in + 32 * g, *bwd = in + N / 2 - 32 - 32 * g;
    const __m512 x = _mm512_permutex2var_ps(_mm512_loadu_ps(fwd), _mm512_load_si512(picks.front),
                                            _mm512_loadu_ps(fwd + 16));
    const __m512 y = _mm512_permutex2var_ps(_mm512_loadu_ps(bwd), _mm512_load_si512(picks.back),
                                            _mm512_loadu_ps(bwd + 16));
    turn_sixteen(x, y, rc + g, re, im);
}

// Group g of the uses of four 256-point transforms turned: lane 4t + r takes front float 2r and
// back float 7 - 2r of the eight each transform has for the group.
inline void turn_group_x4(const float *in, int g, const rotation_column *rc, __m512 &re,
                          __m512 &im) {
    const __m512i front =
        _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30);
    const __m512i back =
        _mm512_setr_epi32(7, 5, 3, 1, 15, 13, 11, 9, 23, 21, 19, 17, 31, 29, 27, 25);
    const float *fwd = in + 8 * g, *bwd = in + 120 - 8 * g;
    const __m512 f01 = join(_mm256_loadu_ps(fwd), _mm256_loadu_ps(fwd + 128));
    const __m512 f23 = join(_mm256_loadu_ps(fwd + 256), _mm256_loadu_ps(fwd + 384));
    const __m512 b01 = join(_mm256_loadu_ps(bwd), _mm256_loadu_ps(bwd + 128));
    const __m512 b23 = join(_mm256_loadu_ps(bwd + 256), _mm256_loadu_ps(bwd + 384));
    turn_sixteen(_mm512_permutex2var_ps(f01, front, f23), _mm512_permutex2var_ps(b01, back, b23),
                 rc + g, re, im);
}

// Groups 0 .. G - 1 turned and stored as columns; value g takes the lanes of previous from
// group g - 1 (cyclically).
template <int G, typename Turn>
inline void store_columns(const float *in, float *w, const rotation_column *rc, __mmask16 previous,
                          Turn turn) {
    __m512 re0, im0;
    turn(in, 0, rc, re0, im0);
    __m512 re_prev = re0, im_prev = im0;
    for (int g = 1; g < G; ++g) {
        __m512 re, im;
        turn(in, g, rc, re, im);
        _mm512_store_ps(w + 32 * g, _mm512_mask_blend_ps(previous, re, re_prev));
        _mm512_store_ps(w + 32 * g + 16, _mm512_mask_blend_ps(previous, im, im_prev));
        re_prev = re;
        im_prev = im;
    }
    _mm512_store_ps(w, _mm512_mask_blend_ps(previous, re0, re_prev));
    _mm512_store_ps(w + 16, _mm512_mask_blend_ps(previous, im0, im_prev));
}

template <int N> void post_twiddle(const float *w, float *x, const rotation_octet *ro) {
    constexpr int M = N / 4;
    // Uses i .. i + 3 (E F each, from e) go with j .. j - 3, j = M - 1 - i (from ej, in rising
    // order j - 3 .. j). Each output run of eight floats takes one float of a use and one of its
    // partner in turn; the backward runs list the uses in reverse.
    const __m256i lo_fwd_pick = _mm256_setr_epi32(1, 14, 3, 12, 5, 10, 7, 8); // F, E'
    const __m256i hi_fwd_pick = _mm256_setr_epi32(0, 15, 2, 13, 4, 11, 6, 9); // E, F'
    const __m256i hi_bwd_pick = _mm256_setr_epi32(9, 6, 11, 4, 13, 2, 15, 0); // F', E
    const __m256i lo_bwd_pick = _mm256_setr_epi32(8, 7, 10, 5, 12, 3, 14, 1); // -E', -F
    const __m256 negate = _mm256_set1_ps(-0.0f);
    const rotation_octet *qi = ro, *qj = ro + (M - 4) / 4;
    const float *zi_at = w, *zj_at = w + 2 * (M - 4);
    float *lo_fwd = x + N / 4, *lo_bwd = x + N / 4 - 8;
    float *hi_fwd = x + 3 * N / 4, *hi_bwd = x + 3 * N / 4 - 8;
    for (int i = 0; i < N / 8; i += 4) {
        const __m512d z = _mm512_cvtps_pd(_mm256_loadu_ps(zi_at));
        const __m512d zj = _mm512_cvtps_pd(_mm256_loadu_ps(zj_at));
        const __m512d ef = _mm512_add_pd(_mm512_mul_pd(z, _mm512_load_pd(qi->post_c)),
                                         _mm512_mul_pd(swap_lanes(z), _mm512_load_pd(qi->post_s)));
        const __m512d efj =
            _mm512_add_pd(_mm512_mul_pd(zj, _mm512_load_pd(qj->post_c)),
                          _mm512_mul_pd(swap_lanes(zj), _mm512_load_pd(qj->post_s)));
        const __m256 e = _mm512_cvtpd_ps(ef), ej = _mm512_cvtpd_ps(efj);
        _mm256_storeu_ps(lo_fwd, _mm256_permutex2var_ps(e, lo_fwd_pick, ej));
        _mm256_storeu_ps(hi_fwd, _mm256_permutex2var_ps(e, hi_fwd_pick, ej));
        _mm256_storeu_ps(hi_bwd, _mm256_permutex2var_ps(e, hi_bwd_pick, ej));
        _mm256_storeu_ps(lo_bwd, _mm256_xor_ps(_mm256_permutex2var_ps(e, lo_bwd_pick, ej), negate));
        ++qi;
        --qj;
        zi_at += 8;
        zj_at -= 8;
        lo_fwd += 8;
        hi_fwd += 8;
        lo_bwd -= 8;
        hi_bwd -= 8;
    }
}

// Sixteen floats in reverse order.
inline __m512 reversed(__m512 a) {
    return _mm512_permutexvar_ps(
        _mm512_setr_epi32(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0), a);
}

// Picks of the output runs from the E F of uses i .. i + 7 (floats 0-15) and of their partners
// j - 7 .. j (16-31, rising), as in post_twiddle with eight uses a side.
struct run_picks {
    alignas(64) int32_t lo_fwd[16]; // F, E'
    alignas(64) int32_t hi_fwd[16]; // E, F'
    alignas(64) int32_t hi_bwd[16]; // F', E
    alignas(64) int32_t lo_bwd[16]; // -E', -F
};

constexpr run_picks make_run_picks() {
    run_picks p{};
    for (int k = 0; k < 8; ++k) {
        const int partner = 16 + 2 * (7 - k); // E of the partner of use i + k
        p.lo_fwd[2 * k] = 2 * k + 1;
        p.lo_fwd[2 * k + 1] = partner;
        p.hi_fwd[2 * k] = 2 * k;
        p.hi_fwd[2 * k + 1] = partner + 1;
        p.hi_bwd[2 * k] = 16 + 2 * k + 1;
        p.hi_bwd[2 * k + 1] = 2 * (7 - k);
        p.lo_bwd[2 * k] = 16 + 2 * k;
        p.lo_bwd[2 * k + 1] = 2 * (7 - k) + 1;
    }
    return p;
}

constexpr run_picks runs = make_run_picks();

// E F of the four uses at z (interleaved floats) with their rotation.
inline __m256 turn_out(const float *z, const rotation_octet *q) {
    const __m512d d = _mm512_cvtps_pd(_mm256_loadu_ps(z));
    return _mm512_cvtpd_ps(_mm512_add_pd(_mm512_mul_pd(d, _mm512_load_pd(q->post_c)),
                                         _mm512_mul_pd(swap_lanes(d), _mm512_load_pd(q->post_s))));
}

// post_twiddle<N> with the window step on each run as it is made, eight uses a side per step. A
// run of the first half at i: y left + added (-0 from count on: x + -0 is x for every x, zeros
// keep their sign); a run of the second half at N/2 + j: y right reversed, to second + j. A step
// reads added at the places it writes, so it reads first.
template <int N, bool KeepFirst>
void post_twiddle_window(const float *w, const rotation_octet *ro, const window_step &lw) {
    constexpr int M = N / 4;
    const __m512i lo_fwd_pick = _mm512_load_si512(runs.lo_fwd);
    const __m512i hi_fwd_pick = _mm512_load_si512(runs.hi_fwd);
    const __m512i hi_bwd_pick = _mm512_load_si512(runs.hi_bwd);
    const __m512i lo_bwd_pick = _mm512_load_si512(runs.lo_bwd);
    const __m512 negate = _mm512_set1_ps(-0.0f);
    const __m512i limit = _mm512_set1_epi32(lw.count);
    __m512i fwd_at =
        _mm512_add_epi32(_mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15),
                         _mm512_set1_epi32(N / 4));
    const rotation_octet *qi = ro, *qj = ro + (M - 8) / 4;
    const float *zi_at = w, *zj_at = w + 2 * (M - 8);
    // Forward runs start at N/4, backward ones end there; the window halves and the added values
    // are read at the same places (the falling half backwards from its end).
    const float *left_fwd = lw.left + N / 4, *left_bwd = lw.left + N / 4 - 16;
    const float *right_fwd = lw.right + N / 4 - 16, *right_bwd = lw.right + N / 4;
    const float *add_fwd = lw.added + N / 4, *add_bwd = lw.added + N / 4 - 16;
    float *second_fwd = lw.second + N / 4, *second_bwd = lw.second + N / 4 - 16;
    float *out_fwd = lw.first + N / 4, *out_bwd = lw.first + N / 4 - 16;
    float *first_fwd_at = KeepFirst ? lw.windowed_first + N / 4 : nullptr;
    float *first_bwd_at = KeepFirst ? lw.windowed_first + N / 4 - 16 : nullptr;
    for (int t = 0; t < N / 64; ++t) {
        const __m512 e = join(turn_out(zi_at, qi), turn_out(zi_at + 8, qi + 1));
        const __m512 ej = join(turn_out(zj_at, qj), turn_out(zj_at + 8, qj + 1));
        const __m512 y_lo_fwd = _mm512_permutex2var_ps(e, lo_fwd_pick, ej);
        const __m512 y_lo_bwd = _mm512_xor_ps(_mm512_permutex2var_ps(e, lo_bwd_pick, ej), negate);
        const __m512 y_hi_fwd = _mm512_permutex2var_ps(e, hi_fwd_pick, ej);
        const __m512 y_hi_bwd = _mm512_permutex2var_ps(e, hi_bwd_pick, ej);
        const __m512 ov_fwd =
            _mm512_mask_loadu_ps(negate, _mm512_cmplt_epi32_mask(fwd_at, limit), add_fwd);
        const __m512 ov_bwd = _mm512_loadu_ps(add_bwd);
        const __m512 first_fwd = _mm512_mul_ps(y_lo_fwd, _mm512_loadu_ps(left_fwd));
        const __m512 first_bwd = _mm512_mul_ps(y_lo_bwd, _mm512_loadu_ps(left_bwd));
        if constexpr (KeepFirst) {
            _mm512_storeu_ps(first_fwd_at, first_fwd);
            _mm512_storeu_ps(first_bwd_at, first_bwd);
            first_fwd_at += 16;
            first_bwd_at -= 16;
        }
        _mm512_storeu_ps(out_fwd, _mm512_add_ps(first_fwd, ov_fwd));
        _mm512_storeu_ps(out_bwd, _mm512_add_ps(first_bwd, ov_bwd));
        _mm512_storeu_ps(second_fwd, _mm512_mul_ps(y_hi_fwd, reversed(_mm512_loadu_ps(right_fwd))));
        _mm512_storeu_ps(second_bwd, _mm512_mul_ps(y_hi_bwd, reversed(_mm512_loadu_ps(right_bwd))));
        fwd_at = _mm512_add_epi32(fwd_at, _mm512_set1_epi32(16));
        qi += 2;
        qj -= 2;
        zi_at += 16;
        zj_at -= 16;
        left_fwd += 16;
        left_bwd -= 16;
        right_fwd -= 16;
        right_bwd += 16;
        add_fwd += 16;
        add_bwd -= 16;
        second_fwd += 16;
        second_bwd -= 16;
        out_fwd += 16;
        out_bwd -= 16;
    }
}

} // namespace

void imdct_pre_twiddle_avx512(const float *coefs, float *w, const rotation_octet *ro,
                              const int32_t *order, int n) {
    if (n == 2048)
        pre_twiddle<2048>(coefs, w, ro, order);
    else if (n == 256)
        pre_twiddle<256>(coefs, w, ro, order);
}

void imdct_pre_twiddle_columns_avx512(const float *coefs, float *w, const rotation_column *rc) {
    store_columns<32>(coefs, w, rc, from_previous_group(), turn_group);
}

void imdct_pre_twiddle_columns_x4_avx512(const float *coefs, float *w, const rotation_column *rc) {
    store_columns<16>(coefs, w, rc, 0x8888, turn_group_x4);
}

void imdct_post_twiddle_avx512(const float *w, float *out, const rotation_octet *ro, int n) {
    if (n == 2048)
        post_twiddle<2048>(w, out, ro);
    else if (n == 256)
        post_twiddle<256>(w, out, ro);
}

void imdct_post_twiddle_window_avx512(const float *w, const rotation_octet *ro,
                                      const window_step &step, int n) {
    if (n == 2048) {
        if (step.windowed_first)
            post_twiddle_window<2048, true>(w, ro, step);
        else
            post_twiddle_window<2048, false>(w, ro, step);
    } else if (n == 256) {
        post_twiddle_window<256, false>(w, ro, step);
    }
}
