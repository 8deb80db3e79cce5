// Built with AVX-512 enabled (see CMakeLists.txt). Everything here has internal linkage, so no code
// of this file can stand in for code of the baseline build; the processor check and the tables
// live in fft.cpp.
#include "filterbank/float_rules.h"

#include "filterbank/fft_avx512.h"

// GCC 12's AVX-512 intrinsics start many results from an undefined vector and then warn about it.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

#include "filterbank/fft_kernels.h"

namespace {

using fft_kernel::cpx;

// Sixteen lanes of float with the operators the kernels use.
struct f16 {
    __m512 v;
    f16() = default;
    f16(__m512 x) : v(x) {}
    explicit f16(float x) : v(_mm512_set1_ps(x)) {}
};
inline f16 operator+(f16 a, f16 b) {
    return _mm512_add_ps(a.v, b.v);
}
inline f16 operator-(f16 a, f16 b) {
    return _mm512_sub_ps(a.v, b.v);
}
inline f16 operator*(f16 a, f16 b) {
    return _mm512_mul_ps(a.v, b.v);
}
inline f16 operator-(f16 a) {
    return _mm512_xor_ps(a.v, _mm512_set1_ps(-0.0f));
}

// (re, im) pairs exchanged; sign flip of the imaginary lanes.
inline __m512 swap_pairs(__m512 a) {
    return _mm512_permute_ps(a, _MM_SHUFFLE(2, 3, 0, 1));
}
inline __m512 neg_im(__m512 a) {
    return _mm512_castsi512_ps(
        _mm512_xor_si512(_mm512_castps_si512(a), _mm512_set1_epi64(0x8000000000000000ll)));
}

// Sixteen rows of sixteen floats transposed in place: four rounds of sixteen shuffles.
inline void transpose16(__m512 *r) {
    __m512 t[16];
    for (int i = 0; i < 16; i += 2) {
        t[i] = _mm512_unpacklo_ps(r[i], r[i + 1]);
        t[i + 1] = _mm512_unpackhi_ps(r[i], r[i + 1]);
    }
    // u[4g + e]: element 4k + e of rows 4g .. 4g + 3 in 128-bit lane k.
    __m512 u[16];
    for (int g = 0; g < 16; g += 4) {
        const __m512d a = _mm512_castps_pd(t[g]), b = _mm512_castps_pd(t[g + 1]);
        const __m512d c = _mm512_castps_pd(t[g + 2]), d = _mm512_castps_pd(t[g + 3]);
        u[g] = _mm512_castpd_ps(_mm512_unpacklo_pd(a, c));
        u[g + 1] = _mm512_castpd_ps(_mm512_unpackhi_pd(a, c));
        u[g + 2] = _mm512_castpd_ps(_mm512_unpacklo_pd(b, d));
        u[g + 3] = _mm512_castpd_ps(_mm512_unpackhi_pd(b, d));
    }
    // The 128-bit lanes of u[e], u[4 + e], u[8 + e], u[12 + e] transposed as a 4 x 4 matrix.
    for (int e = 0; e < 4; ++e) {
        const __m512 v0 = _mm512_shuffle_f32x4(u[e], u[4 + e], 0x88);
        const __m512 v1 = _mm512_shuffle_f32x4(u[e], u[4 + e], 0xdd);
        const __m512 v2 = _mm512_shuffle_f32x4(u[8 + e], u[12 + e], 0x88);
        const __m512 v3 = _mm512_shuffle_f32x4(u[8 + e], u[12 + e], 0xdd);
        r[e] = _mm512_shuffle_f32x4(v0, v2, 0x88);
        r[4 + e] = _mm512_shuffle_f32x4(v1, v3, 0x88);
        r[8 + e] = _mm512_shuffle_f32x4(v0, v2, 0xdd);
        r[12 + e] = _mm512_shuffle_f32x4(v1, v3, 0xdd);
    }
}

} // namespace

void fft_inverse_butterflies_avx512(float *p, int l, const octet_twiddles *ot, int n) {
    for (int o = 0; o < n; ++o, ++ot) {
        float *p0 = p + 2 * (8 * o + 1), *p1 = p0 + 2 * l, *p2 = p1 + 2 * l, *p3 = p2 + 2 * l;
        const __m512 x1 = _mm512_loadu_ps(p1), x2 = _mm512_loadu_ps(p2), x3 = _mm512_loadu_ps(p3);
        const __m512 c1 = _mm512_load_ps(ot->c1), s1 = _mm512_load_ps(ot->s1);
        const __m512 c2 = _mm512_load_ps(ot->c2), s2 = _mm512_load_ps(ot->s2);
        const __m512 t0 = _mm512_loadu_ps(p0);
        const __m512 t1 = _mm512_sub_ps(_mm512_mul_ps(x1, c1), _mm512_mul_ps(swap_pairs(x1), s1));
        const __m512 t2 = _mm512_sub_ps(_mm512_mul_ps(x2, c2), _mm512_mul_ps(swap_pairs(x2), s2));
        const __m512 t3 = _mm512_add_ps(_mm512_mul_ps(x3, c1), _mm512_mul_ps(swap_pairs(x3), s1));
        const __m512 a = _mm512_add_ps(t0, t2), m = _mm512_sub_ps(t0, t2);
        const __m512 q = _mm512_add_ps(t1, t3), r = _mm512_sub_ps(t1, t3);
        const __m512 jr = neg_im(swap_pairs(r)); // -j(t1 - t3)
        _mm512_storeu_ps(p0, _mm512_add_ps(a, q));
        _mm512_storeu_ps(p2, _mm512_sub_ps(a, q));
        _mm512_storeu_ps(p1, _mm512_sub_ps(m, jr));
        _mm512_storeu_ps(p3, _mm512_add_ps(m, jr));
    }
}

namespace {

// The inverse N-point kernel on sixteen consecutive blocks of N complex values. Columns: the
// kernel's input already stands as lanes (see fft_avx512.h), no transpose on the way in.
template <int N, bool Columns> void kernel_inverse_x16(float *p) {
    cpx<f16> x[N], r[N];
    // The inverse DFT is the forward DFT with real and imaginary parts exchanged.
    if constexpr (Columns) {
        for (int j = 0; j < N; ++j)
            x[j] = cpx<f16>{_mm512_load_ps(p + 32 * j + 16), _mm512_load_ps(p + 32 * j)};
    } else {
        // Eight complex values (one vector) of each of the sixteen blocks, transposed into lanes:
        // row f then holds float f of the eight values from every block.
        for (int j = 0; j < N; j += 8) {
            __m512 row[16];
            for (int b = 0; b < 16; ++b) row[b] = _mm512_loadu_ps(p + 2 * N * b + 2 * j);
            transpose16(row);
            for (int h = 0; h < 8; ++h) x[j + h] = cpx<f16>{row[2 * h + 1], row[2 * h]};
        }
    }
    if constexpr (N == 16)
        fft_kernel::dft16(x, 1, r);
    else
        fft_kernel::dft32(x, r);
    for (int j = 0; j < N; j += 8) {
        __m512 row[16];
        for (int h = 0; h < 8; ++h) {
            row[2 * h] = r[j + h].im.v;
            row[2 * h + 1] = r[j + h].re.v;
        }
        transpose16(row);
        for (int b = 0; b < 16; ++b) _mm512_storeu_ps(p + 2 * N * b + 2 * j, row[b]);
    }
}

} // namespace

void fft_kernel32_inverse_x16_avx512(float *p) {
    kernel_inverse_x16<32, false>(p);
}

void fft_kernel32_inverse_columns_avx512(float *p) {
    kernel_inverse_x16<32, true>(p);
}

void fft_kernel16_inverse_columns_avx512(float *p) {
    kernel_inverse_x16<16, true>(p);
}
