// The IMDCT's pre- and post-twiddles two uses of the rotation per 256-bit vector, for the AVX2
// level. Built for AVX2 and FMA (see CMakeLists.txt); reached only through imdct_forms_at. Every
// lane gives the double of the two-lane forms in imdct.cpp (a fused multiply-add where one of the
// two products is exact), so the results are the same floats.
#include "filterbank/float_rules.h"

#include <immintrin.h>

#include "filterbank/fft_kernels.h"
#include "filterbank/imdct_wide.h"
#include "filterbank/lanes.h"

namespace {

// d c + swap(d) s per pair of double lanes, the sum rounded once. d holds floats and c, s floats
// (or power-of-two multiples), so both products are exact in double: the fused form rounds the same
// sum the plain form's separate multiplications and addition do.
inline __m256d turn(__m256d d, const double *c, const double *s) {
    return _mm256_fmadd_pd(d, _mm256_load_pd(c),
                           _mm256_mul_pd(_mm256_permute_pd(d, 0x5), _mm256_load_pd(s)));
}

// Widening four floats to doubles costs this machine (Zen 3) half as much from memory as from a
// register, and a register's upper half needs an extract first, on the same busy unit: vectors
// about to be widened half by half go through a small store. The empty asm with a memory clobber
// keeps the compiler from forwarding them in registers, which would bring the extracts back.
inline void spill(float *at, const __m256 *v, int count) {
    for (int k = 0; k < count; ++k) _mm256_store_ps(at + 8 * k, v[k]);
    asm volatile("" ::: "memory");
}

// Group g's pre-twiddle from x of its uses (0, 4, 8, 12 | 2, 6, 10, 14) and (1, 5, 9, 13 | 15, 3,
// 7, 11) and y of (2, 6, 10, 14 | 0, 4, 8, 12) and (15, 3, 7, 11 | 1, 5, 9, 13): every lane does
// the double operations of imdct_n. v: re, im of blocks 0-7, re, im of blocks 8-15.
inline void turn_group(__m256 x_ac, __m256 x_bd, __m256 y_ca, __m256 y_db,
                       const rotation_column *rc, __m256 *v) {
    alignas(32) float sc[32];
    const __m256 xy[4] = {x_ac, x_bd, y_ca, y_db};
    spill(sc, xy, 4);
    // The quads of x and of y in use order.
    constexpr int xs[4] = {0, 8, 4, 12}, ys[4] = {20, 28, 16, 24};
    __m128 re[4], im[4];
    for (int q = 0; q < 4; ++q) {
        const __m256d xd = _mm256_cvtps_pd(_mm_load_ps(sc + xs[q]));
        const __m256d yd = _mm256_cvtps_pd(_mm_load_ps(sc + ys[q]));
        const __m256d nc = _mm256_load_pd(rc->neg_c + 4 * q);
        const __m256d ns = _mm256_load_pd(rc->neg_s + 4 * q);
        re[q] = _mm256_cvtpd_ps(_mm256_fmadd_pd(xd, nc, _mm256_mul_pd(yd, ns)));
        im[q] = _mm256_cvtpd_ps(_mm256_fmsub_pd(xd, ns, _mm256_mul_pd(yd, nc)));
    }
    v[0] = _mm256_set_m128(re[1], re[0]);
    v[1] = _mm256_set_m128(im[1], im[0]);
    v[2] = _mm256_set_m128(re[3], re[2]);
    v[3] = _mm256_set_m128(im[3], im[2]);
}

// Column g of w from group g's values v and group g - 1's (its lanes 3, 7 of the first half and 3,
// 4, 7 of the second, uses 16g - 4, -3 and -2, -1, -5, belong to value g); with Exchanged the
// imaginary parts first.
template <bool Exchanged>
inline void store_column(float *w, int g, const __m256 *v, const __m256 *previous) {
    constexpr int previous_lo = 0x88, previous_hi = 0x98;
    constexpr int re = Exchanged ? 8 : 0, im = Exchanged ? 0 : 8;
    float *col = w + 16 * g;
    _mm256_store_ps(col + re, _mm256_blend_ps(v[0], previous[0], previous_lo));
    _mm256_store_ps(col + im, _mm256_blend_ps(v[1], previous[1], previous_lo));
    _mm256_store_ps(col + 512 + re, _mm256_blend_ps(v[2], previous[2], previous_hi));
    _mm256_store_ps(col + 512 + im, _mm256_blend_ps(v[3], previous[3], previous_hi));
}

// The 2048-point pre-twiddle straight into the AVX2 kernels' columns (fft.h): group g of
// sixteen uses in the lanes of rotation_column, blocks 0-7 to the first half of w, 8-15 to the
// second. The 32 floats from 32g hold x of group g at the even and y of group 31 - g at the odd
// positions, so groups t and 31 - t go together: the same four-by-four transposes of the two
// runs of 32 give both groups' x and y, y in reversed lane order (undone by the lane turns).
template <bool Exchanged>
void pre_twiddle_columns(const float *in, float *w, const rotation_column *rc) {
    // Lanes 4-7 of the last quad come out as uses 3, 7, 11, 15 and go to 15, 3, 7, 11.
    // Both turns stay within 128-bit lanes (in-lane indices), which is the cheaper permute.
    const __m256i front_turn = _mm256_setr_epi32(0, 1, 2, 3, 3, 0, 1, 2);
    // The same for y, whose quads come out reversed.
    const __m256i back_turn = _mm256_setr_epi32(0, 3, 2, 1, 3, 2, 1, 0);
    __m256 v[4], u[4], previous_v[4], previous_u[4]; // groups t, 31 - t, t - 1, 32 - t
    for (int t = 0; t < 16; ++t) {
        const float *fwd = in + 32 * t, *bwd = in + 992 - 32 * t;
        const __m256 f0 = _mm256_loadu_ps(fwd), f1 = _mm256_loadu_ps(fwd + 8);
        const __m256 f2 = _mm256_loadu_ps(fwd + 16), f3 = _mm256_loadu_ps(fwd + 24);
        const __m256 b0 = _mm256_loadu_ps(bwd), b1 = _mm256_loadu_ps(bwd + 8);
        const __m256 b2 = _mm256_loadu_ps(bwd + 16), b3 = _mm256_loadu_ps(bwd + 24);
        const __m256d fl01 = _mm256_castps_pd(_mm256_unpacklo_ps(f0, f1));
        const __m256d fl23 = _mm256_castps_pd(_mm256_unpacklo_ps(f2, f3));
        const __m256d fh01 = _mm256_castps_pd(_mm256_unpackhi_ps(f0, f1));
        const __m256d fh23 = _mm256_castps_pd(_mm256_unpackhi_ps(f2, f3));
        const __m256d bl01 = _mm256_castps_pd(_mm256_unpacklo_ps(b0, b1));
        const __m256d bl23 = _mm256_castps_pd(_mm256_unpacklo_ps(b2, b3));
        const __m256d bh01 = _mm256_castps_pd(_mm256_unpackhi_ps(b0, b1));
        const __m256d bh23 = _mm256_castps_pd(_mm256_unpackhi_ps(b2, b3));
        // Positions 0 and 2 of each eight: x; 1 and 3: y of the other group, uses falling.
        const __m256 f_x_ac = _mm256_castpd_ps(_mm256_unpacklo_pd(fl01, fl23));
        const __m256 f_x_bd =
            _mm256_permutevar_ps(_mm256_castpd_ps(_mm256_unpacklo_pd(fh01, fh23)), front_turn);
        const __m256 f_y_ca =
            _mm256_permute_ps(_mm256_castpd_ps(_mm256_unpackhi_pd(fh01, fh23)), 0x1b);
        const __m256 f_y_db =
            _mm256_permutevar_ps(_mm256_castpd_ps(_mm256_unpackhi_pd(fl01, fl23)), back_turn);
        const __m256 b_x_ac = _mm256_castpd_ps(_mm256_unpacklo_pd(bl01, bl23));
        const __m256 b_x_bd =
            _mm256_permutevar_ps(_mm256_castpd_ps(_mm256_unpacklo_pd(bh01, bh23)), front_turn);
        const __m256 b_y_ca =
            _mm256_permute_ps(_mm256_castpd_ps(_mm256_unpackhi_pd(bh01, bh23)), 0x1b);
        const __m256 b_y_db =
            _mm256_permutevar_ps(_mm256_castpd_ps(_mm256_unpackhi_pd(bl01, bl23)), back_turn);
        turn_group(f_x_ac, f_x_bd, b_y_ca, b_y_db, rc + t, v);
        turn_group(b_x_ac, b_x_bd, f_y_ca, f_y_db, rc + 31 - t, u);
        if (t == 0) {
            store_column<Exchanged>(w, 0, v, u);
        } else {
            store_column<Exchanged>(w, t, v, previous_v);
            store_column<Exchanged>(w, 32 - t, previous_u, u);
        }
        for (int k = 0; k < 4; ++k) {
            previous_v[k] = v[k];
            previous_u[k] = u[k];
        }
    }
    store_column<Exchanged>(w, 16, previous_u, previous_v);
}

// The post-twiddle from the transformed work area w into x.
template <int N> void post_twiddle(const float *w, float *x, const rotation_quad *rq) {
    constexpr int M = N / 4;
    const __m128 neg_hi = _mm_setr_ps(0.0f, 0.0f, -0.0f, -0.0f);
    // Uses i and i + 1 go with j = M - 1 - i and j - 1.
    const rotation_quad *qi = rq, *qj = rq + (M - 2) / 2;
    const float *zi_at = w, *zj_at = w + 2 * (M - 2);
    float *lo_fwd = x + N / 4, *lo_bwd = x + N / 4 - 4;
    float *hi_fwd = x + 3 * N / 4, *hi_bwd = x + 3 * N / 4 - 4;
    for (int i = 0; i < N / 8; i += 2) {
        const __m256d z = _mm256_cvtps_pd(_mm_loadu_ps(zi_at));  // i, i + 1
        const __m256d zj = _mm256_cvtps_pd(_mm_loadu_ps(zj_at)); // j - 1, j
        const __m256d ef = turn(z, qi->post_c, qi->post_s);
        const __m256d efj = turn(zj, qj->post_c, qj->post_s);
        const __m128 e = _mm256_cvtpd_ps(ef);   // E F of i, E F of i + 1
        const __m128 ej = _mm256_cvtpd_ps(efj); // E F of j - 1, E F of j
        // E F E' F' of use i with its partner j, and of use i + 1 with j - 1.
        const __m128 v0 = _mm_shuffle_ps(e, ej, _MM_SHUFFLE(3, 2, 1, 0));
        const __m128 v1 = _mm_shuffle_ps(e, ej, _MM_SHUFFLE(1, 0, 3, 2));
        const __m128 a0 = _mm_shuffle_ps(v0, v0, _MM_SHUFFLE(0, 3, 2, 1));
        const __m128 a1 = _mm_shuffle_ps(v1, v1, _MM_SHUFFLE(0, 3, 2, 1));
        const __m128 b0 = _mm_xor_ps(_mm_shuffle_ps(v0, v0, _MM_SHUFFLE(1, 2, 3, 0)), neg_hi);
        const __m128 b1 = _mm_xor_ps(_mm_shuffle_ps(v1, v1, _MM_SHUFFLE(1, 2, 3, 0)), neg_hi);
        // The outputs of the two uses stand side by side: forward runs take the low halves in
        // order, backward runs the high halves in reverse.
        _mm_storeu_ps(lo_fwd, _mm_movelh_ps(a0, a1));
        _mm_storeu_ps(hi_bwd, _mm_movehl_ps(a0, a1));
        _mm_storeu_ps(hi_fwd, _mm_movelh_ps(b0, b1));
        _mm_storeu_ps(lo_bwd, _mm_movehl_ps(b0, b1));
        ++qi;
        --qj;
        zi_at += 4;
        zj_at -= 4;
        lo_fwd += 4;
        hi_fwd += 4;
        lo_bwd -= 4;
        hi_bwd -= 4;
    }
}

// The 2048-point post-twiddle with the window step, from the FFT's result in the split layout.
// Each step turns uses i .. i + 7 and j - 7 .. j (j = M - 1 - i) from their rows, real and
// imaginary parts in whole vectors, in the rows' lane order: both halves of an interleave of two
// such vectors hold consecutive outputs. The i side gives E, F in rising order, the j side E, F
// in falling order (one in-lane reversal each), and an interleave of the two makes y at sixteen
// first-half positions from fwd = N/4 + 2i and at sixteen of the second half; the other sixteen
// of each, from bwd = N/4 - 16 - 2i, are their reverses (the first half's negated). The added
// values are read before second is written, so added may be second (or first). A first-half
// position from count on adds -0.0, which leaves every product as it is, zeros with their signs,
// as the plain step that adds nothing.
template <bool KeepFirst>
void post_twiddle_window_split(const float *w, const rotation_split *rs, const window_step &ws) {
    constexpr int N = 2048, M = N / 4;
    const __m256 minus_zero = _mm256_set1_ps(-0.0f);
    const __m256i reverse = _mm256_setr_epi32(7, 6, 5, 4, 3, 2, 1, 0);
    const float *const left = ws.left, *const right = ws.right, *const added = ws.added;
    float *const first = ws.first, *const second = ws.second, *const kept = ws.windowed_first;
    const int count = ws.count;
    for (int i = 0; i < N / 8; i += 8) {
        const int jb = M - 8 - i, fwd = N / 4 + 2 * i, bwd = N / 4 - 16 - 2 * i;
        // E = g (zr c - zi s), F = g (zi c + zr s) on lanes 0, 1, 4, 5 (lo) and 2, 3, 6, 7 (hi).
        __m128 e[4], f[4]; // i lo, i hi, j lo, j hi
        const float *const rows[2] = {w + 2 * i, w + 2 * jb};
        for (int h = 0; h < 4; ++h) {
            const int use = (h < 2 ? i : jb) + 4 * (h & 1);
            const float *row = rows[h >> 1] + 4 * (h & 1);
            const __m256d zr = _mm256_cvtps_pd(_mm_loadu_ps(row));
            const __m256d zi = _mm256_cvtps_pd(_mm_loadu_ps(row + 8));
            const __m256d gc = _mm256_load_pd(rs->gc + use), gs = _mm256_load_pd(rs->gs + use);
            e[h] = _mm256_cvtpd_ps(_mm256_fmsub_pd(zr, gc, _mm256_mul_pd(zi, gs)));
            f[h] = _mm256_cvtpd_ps(_mm256_fmadd_pd(zi, gc, _mm256_mul_pd(zr, gs)));
        }
        const __m256 ei = _mm256_set_m128(e[1], e[0]), fi = _mm256_set_m128(f[1], f[0]);
        const __m256 ej = _mm256_permute_ps(_mm256_set_m128(e[2], e[3]), _MM_SHUFFLE(0, 1, 2, 3));
        const __m256 fj = _mm256_permute_ps(_mm256_set_m128(f[2], f[3]), _MM_SHUFFLE(0, 1, 2, 3));
        // y at fwd, fwd + 8 (first half) and N/2 + fwd, N/2 + fwd + 8 (second half).
        const __m256 lo0 = _mm256_unpacklo_ps(fi, ej), lo1 = _mm256_unpackhi_ps(fi, ej);
        const __m256 hi0 = _mm256_unpacklo_ps(ei, fj), hi1 = _mm256_unpackhi_ps(ei, fj);
        // y at bwd, bwd + 8: interleaves of the reverses of ej, fi, which come from the halves in
        // the other order (an insert, as the forward vectors take) and an in-lane reversal:
        // cheaper here than reversing the interleaves across their halves.
        const __m256 rej = _mm256_set_m128(e[3], e[2]);
        const __m256 rfi = _mm256_permute_ps(_mm256_set_m128(f[0], f[1]), _MM_SHUFFLE(0, 1, 2, 3));
        const __m256 lb0 = _mm256_xor_ps(_mm256_unpacklo_ps(rej, rfi), minus_zero);
        const __m256 lb1 = _mm256_xor_ps(_mm256_unpackhi_ps(rej, rfi), minus_zero);
        const __m256 ov0 = fwd < count ? _mm256_loadu_ps(added + fwd) : minus_zero;
        const __m256 ov1 = fwd + 8 < count ? _mm256_loadu_ps(added + fwd + 8) : minus_zero;
        const __m256 ovb0 = _mm256_loadu_ps(added + bwd), ovb1 = _mm256_loadu_ps(added + bwd + 8);
        const __m256 p0 = _mm256_mul_ps(lo0, _mm256_loadu_ps(left + fwd));
        const __m256 p1 = _mm256_mul_ps(lo1, _mm256_loadu_ps(left + fwd + 8));
        const __m256 pb0 = _mm256_mul_ps(lb0, _mm256_loadu_ps(left + bwd));
        const __m256 pb1 = _mm256_mul_ps(lb1, _mm256_loadu_ps(left + bwd + 8));
        if constexpr (KeepFirst) {
            _mm256_storeu_ps(kept + fwd, p0);
            _mm256_storeu_ps(kept + fwd + 8, p1);
            _mm256_storeu_ps(kept + bwd, pb0);
            _mm256_storeu_ps(kept + bwd + 8, pb1);
        }
        _mm256_storeu_ps(first + fwd, _mm256_add_ps(p0, ov0));
        _mm256_storeu_ps(first + fwd + 8, _mm256_add_ps(p1, ov1));
        _mm256_storeu_ps(first + bwd, _mm256_add_ps(pb0, ovb0));
        _mm256_storeu_ps(first + bwd + 8, _mm256_add_ps(pb1, ovb1));
        // second[x] = y[N/2 + x] right[N/2 - 1 - x]. The sixteen y at bwd are the sixteen at fwd
        // reversed, and so are the factors: fwd takes the factors at bwd reversed, and bwd the
        // products of fwd's y with the factors at fwd, reversed. Reading the rising half itself
        // instead of a reversed copy leaves one window table in the cache, not two, when both
        // halves have one shape.
        const __m256 rb0 = _mm256_permutevar8x32_ps(_mm256_loadu_ps(right + bwd + 8), reverse);
        const __m256 rb1 = _mm256_permutevar8x32_ps(_mm256_loadu_ps(right + bwd), reverse);
        const __m256 q0 = _mm256_mul_ps(hi0, _mm256_loadu_ps(right + fwd));
        const __m256 q1 = _mm256_mul_ps(hi1, _mm256_loadu_ps(right + fwd + 8));
        _mm256_storeu_ps(second + fwd, _mm256_mul_ps(hi0, rb0));
        _mm256_storeu_ps(second + fwd + 8, _mm256_mul_ps(hi1, rb1));
        _mm256_storeu_ps(second + bwd, _mm256_permutevar8x32_ps(q1, reverse));
        _mm256_storeu_ps(second + bwd + 8, _mm256_permutevar8x32_ps(q0, reverse));
    }
}

// Use i's pre-twiddle of the eight windows from x = coefs[2i] and y = coefs[N/2 - 1 - 2i] of each
// (the eight floats at x and y, window t at t): (-x) c - y s and y c + (-x) s, into row order[i]
// of w.
inline void pre_turn_lanes(const float *x, const float *y, int i, float *w,
                           const rotation_lanes *rl, const int32_t *order) {
    const __m256d c = _mm256_broadcast_sd(rl->c + i), s = _mm256_broadcast_sd(rl->s + i);
    __m128 re[2], im[2];
    for (int h = 0; h < 2; ++h) {
        const __m256d xd = _mm256_cvtps_pd(_mm_load_ps(x + 4 * h));
        const __m256d yd = _mm256_cvtps_pd(_mm_load_ps(y + 4 * h));
        re[h] = _mm256_cvtpd_ps(_mm256_fnmsub_pd(xd, c, _mm256_mul_pd(yd, s)));
        im[h] = _mm256_cvtpd_ps(_mm256_fmsub_pd(yd, c, _mm256_mul_pd(xd, s)));
    }
    float *row = w + 16 * order[i];
    _mm256_store_ps(row, _mm256_set_m128(re[1], re[0]));
    _mm256_store_ps(row + 8, _mm256_set_m128(im[1], im[0]));
}

// The 256-point pre-twiddles of the eight windows: coefficients 8b .. 8b + 7 and 120 - 8b ..
// 127 - 8b of every window, transposed into lanes, hold x and y of uses 4b .. 4b + 3 and
// 60 - 4b .. 63 - 4b.
void pre_twiddle_lanes(const float *coefs, float *w, const rotation_lanes *rl,
                       const int32_t *order) {
    for (int b = 0; b < 8; ++b) {
        __m256 front[8], back[8];
        for (int t = 0; t < 8; ++t) {
            front[t] = _mm256_loadu_ps(coefs + 128 * t + 8 * b);
            back[t] = _mm256_loadu_ps(coefs + 128 * t + 120 - 8 * b);
        }
        transpose8(front);
        transpose8(back);
        // Rows 0-7 the front's, 8-15 the back's (see spill).
        alignas(32) float rows[128];
        spill(rows, front, 8);
        spill(rows + 64, back, 8);
        for (int u = 0; u < 4; ++u) {
            pre_turn_lanes(rows + 16 * u, rows + 64 + 8 * (7 - 2 * u), 4 * b + u, w, rl, order);
            pre_turn_lanes(rows + 64 + 16 * u, rows + 8 * (7 - 2 * u), 60 - 4 * b + u, w, rl,
                           order);
        }
    }
}

// E and F of use i of the eight windows from row i of the transformed w.
inline void post_turn_lanes(const float *w, int i, const rotation_lanes *rl, __m256 &e, __m256 &f) {
    const __m256d gc = _mm256_broadcast_sd(rl->gc + i), gs = _mm256_broadcast_sd(rl->gs + i);
    __m128 eh[2], fh[2];
    for (int h = 0; h < 2; ++h) {
        const __m256d zr = _mm256_cvtps_pd(_mm_load_ps(w + 16 * i + 4 * h));
        const __m256d zi = _mm256_cvtps_pd(_mm_load_ps(w + 16 * i + 8 + 4 * h));
        eh[h] = _mm256_cvtpd_ps(_mm256_fmsub_pd(zr, gc, _mm256_mul_pd(zi, gs)));
        fh[h] = _mm256_cvtpd_ps(_mm256_fmadd_pd(zi, gc, _mm256_mul_pd(zr, gs)));
    }
    e = _mm256_set_m128(eh[1], eh[0]);
    f = _mm256_set_m128(fh[1], fh[0]);
}

// The window step at position n of every window: first-half y (rising, window 0 by first_left)
// plus the previous window's second-half y (falling) from lane t - 1, the old overlap[448 + n] in
// lane 0; into row n of scratch, and window 7's second half (frame sample 1472 + n) to the new
// overlap[448 + n], which is the old one just read.
inline void window_lanes(int n, __m256 first_y, __m256 second_y, float *scratch, float *overlap,
                         const float *first_left, const float *half) {
    const __m256i previous = _mm256_setr_epi32(7, 0, 1, 2, 3, 4, 5, 6);
    const __m256 old_overlap = _mm256_broadcast_ss(overlap + 448 + n);
    const __m256 left =
        _mm256_blend_ps(_mm256_broadcast_ss(half + n), _mm256_broadcast_ss(first_left + n), 1);
    const __m256 rising = _mm256_mul_ps(first_y, left);
    const __m256 falling = _mm256_mul_ps(second_y, _mm256_broadcast_ss(half + 127 - n));
    const __m256 from_previous = _mm256_permutevar8x32_ps(falling, previous);
    _mm_store_ss(overlap + 448 + n, _mm256_castps256_ps128(from_previous));
    _mm256_store_ps(scratch + 8 * n,
                    _mm256_add_ps(rising, _mm256_blend_ps(from_previous, old_overlap, 1)));
}

// The 256-point post-twiddles and window steps of the eight windows. Uses i < 32 and j = 63 - i
// make y at 64 + 2i (F, E of i), 65 + 2i (E, F of j), 62 - 2i (-E, F of j) and 63 - 2i (-F, E of i)
// of both halves. Row n of scratch holds frame samples 448 + 128 t + n in lane t; the transpose
// puts those before 1024 into out and the later ones into the new overlap. Window 4's run
// (samples 960..1087) is the one that crosses over, at a block of eight (b = 8).
void post_twiddle_window_lanes(const float *w, float *scratch, const rotation_lanes *rl,
                               float *overlap, float *out, const float *first_left,
                               const float *half) {
    const __m256 minus_zero = _mm256_set1_ps(-0.0f);
    for (int i = 0; i < 32; ++i) {
        __m256 ei, fi, ej, fj;
        post_turn_lanes(w, i, rl, ei, fi);
        post_turn_lanes(w, 63 - i, rl, ej, fj);
        window_lanes(64 + 2 * i, fi, ei, scratch, overlap, first_left, half);
        window_lanes(65 + 2 * i, ej, fj, scratch, overlap, first_left, half);
        window_lanes(62 - 2 * i, _mm256_xor_ps(ej, minus_zero), fj, scratch, overlap, first_left,
                     half);
        window_lanes(63 - 2 * i, _mm256_xor_ps(fi, minus_zero), ei, scratch, overlap, first_left,
                     half);
    }
    for (int b = 0; b < 16; ++b) {
        __m256 v[8];
        for (int t = 0; t < 8; ++t) v[t] = _mm256_load_ps(scratch + 64 * b + 8 * t);
        transpose8(v);
        const int in_out = b < 8 ? 5 : 4; // lanes whose block lies before sample 1024
        for (int t = 0; t < 8; ++t) {
            float *to =
                t < in_out ? out + 448 + 128 * t + 8 * b : overlap + (128 * t + 8 * b - 576);
            _mm256_storeu_ps(to, v[t]);
        }
    }
}

// The pre-twiddle into the work area at the positions of order.
template <int N>
void pre_twiddle(const float *in, float *w, const rotation_quad *rq, const int32_t *order) {
    constexpr int M = N / 4;
    // Pointers step instead of indices, so the loops carry no index arithmetic; a work position
    // is a complex value, eight bytes.
    double *wz = reinterpret_cast<double *>(w);
    const float *fwd = in, *bwd = in + N / 2 - 4;
    const rotation_quad *q = rq;
#pragma GCC unroll 4
    for (int i = 0; i < M; i += 2, fwd += 4, bwd -= 4, ++q) {
        // in[2i], in[N/2 - 1 - 2i], in[2i + 2], in[N/2 - 3 - 2i] from two four-float loads.
        const __m128 t =
            _mm_shuffle_ps(_mm_loadu_ps(fwd), _mm_loadu_ps(bwd), _MM_SHUFFLE(1, 3, 2, 0));
        const __m256d d = _mm256_cvtps_pd(_mm_shuffle_ps(t, t, _MM_SHUFFLE(3, 1, 2, 0)));
        const __m128 f = _mm256_cvtpd_ps(turn(d, q->pre_c, q->pre_s));
        _mm_storel_pd(wz + uint32_t(order[i]), _mm_castps_pd(f));
        _mm_storeh_pd(wz + uint32_t(order[i + 1]), _mm_castps_pd(f));
    }
}
} // namespace

void imdct_pre_twiddle_columns_avx2(const float *coefs, float *w, const rotation_column *rc) {
    pre_twiddle_columns<false>(coefs, w, rc);
}

void imdct_pre_twiddle_columns_exchanged_avx2(const float *coefs, float *w,
                                              const rotation_column *rc) {
    pre_twiddle_columns<true>(coefs, w, rc);
}

void imdct_pre_twiddle_avx2(const float *coefs, float *w, const rotation_quad *rq,
                            const int32_t *order, int n) {
    if (n == 2048)
        pre_twiddle<2048>(coefs, w, rq, order);
    else if (n == 256)
        pre_twiddle<256>(coefs, w, rq, order);
}

void imdct_post_twiddle_avx2(const float *w, float *out, const rotation_quad *rq, int n) {
    if (n == 2048)
        post_twiddle<2048>(w, out, rq);
    else if (n == 256)
        post_twiddle<256>(w, out, rq);
}

void imdct_pre_twiddle_lanes_avx2(const float *coefs, float *w, const rotation_lanes *rl,
                                  const int32_t *order) {
    pre_twiddle_lanes(coefs, w, rl, order);
}

void imdct_post_twiddle_window_lanes_avx2(const float *w, float *scratch, const rotation_lanes *rl,
                                          float *overlap, float *out, const float *first_left,
                                          const float *half) {
    post_twiddle_window_lanes(w, scratch, rl, overlap, out, first_left, half);
}

void imdct_post_twiddle_window_split_avx2(const float *w, const rotation_split *rs,
                                          const window_step &step) {
    if (step.windowed_first)
        post_twiddle_window_split<true>(w, rs, step);
    else
        post_twiddle_window_split<false>(w, rs, step);
}
