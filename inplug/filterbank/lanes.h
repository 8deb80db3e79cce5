// Vectors of float lanes for the filterbank's vector forms, one type per instruction set with the
// same operations, so a butterfly or kernel is written once as a template over the lane type:
//   f4  SSE2, 4 lanes      f8  AVX2, 8 lanes      f16  AVX-512, 16 lanes
// A type exists only where the file is compiled for its instruction set (the files named after a
// level, see CMakeLists.txt). Everything here has internal linkage: the same template built for two
// levels must not be merged into one.
//
// Each type has: width (lanes); load (aligned), loadu, storeu; +, -, * and unary minus, and a
// broadcast from float; swap_pairs (re and im of each interleaved complex value exchanged) and
// neg_im (their im negated); and for the FFT kernels, which run one block of N complex values per
// lane, load_blocks and store_blocks: `steps` complex values of each of `width` consecutive blocks
// (2N floats apart) transposed into rows, row 2h the real parts of value j + h of every block, row
// 2h + 1 their imaginary parts, and back.
#pragma once

#include "common/cpu_features.h"

#if AACPLUG_SSE2
#include <emmintrin.h>
#endif
#if defined(__AVX2__) || defined(__AVX512F__)
// GCC 12's AVX-512 intrinsics start many results from an undefined vector and then warn about it.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
#endif

namespace {

#if AACPLUG_SSE2
struct f4 {
    static constexpr int width = 4;
    static constexpr int steps = 2;
    __m128 v;
    f4() = default;
    f4(__m128 x) : v(x) {}
    explicit f4(float x) : v(_mm_set1_ps(x)) {}
    static f4 load(const float *p) { return _mm_load_ps(p); }
    static f4 loadu(const float *p) { return _mm_loadu_ps(p); }
    static void storeu(float *p, f4 a) { _mm_storeu_ps(p, a.v); }

    static void load_blocks(const float *p, int block, int j, f4 *rows) {
        __m128 a0 = _mm_loadu_ps(p + 2 * j), a1 = _mm_loadu_ps(p + block + 2 * j);
        __m128 a2 = _mm_loadu_ps(p + 2 * block + 2 * j), a3 = _mm_loadu_ps(p + 3 * block + 2 * j);
        _MM_TRANSPOSE4_PS(a0, a1, a2, a3);
        rows[0] = a0;
        rows[1] = a1;
        rows[2] = a2;
        rows[3] = a3;
    }
    static void store_blocks(float *p, int block, int j, const f4 *rows) {
        __m128 a0 = rows[0].v, a1 = rows[1].v, a2 = rows[2].v, a3 = rows[3].v;
        _MM_TRANSPOSE4_PS(a0, a1, a2, a3);
        _mm_storeu_ps(p + 2 * j, a0);
        _mm_storeu_ps(p + block + 2 * j, a1);
        _mm_storeu_ps(p + 2 * block + 2 * j, a2);
        _mm_storeu_ps(p + 3 * block + 2 * j, a3);
    }
};
inline f4 operator+(f4 a, f4 b) {
    return _mm_add_ps(a.v, b.v);
}
inline f4 operator-(f4 a, f4 b) {
    return _mm_sub_ps(a.v, b.v);
}
inline f4 operator*(f4 a, f4 b) {
    return _mm_mul_ps(a.v, b.v);
}
inline f4 operator-(f4 a) {
    return _mm_xor_ps(a.v, _mm_set1_ps(-0.0f));
}
inline f4 swap_pairs(f4 a) {
    return _mm_shuffle_ps(a.v, a.v, _MM_SHUFFLE(2, 3, 0, 1));
}
inline f4 neg_im(f4 a) {
    return _mm_xor_ps(a.v, _mm_setr_ps(0.0f, -0.0f, 0.0f, -0.0f));
}
#endif

#if defined(__AVX2__)
struct f8 {
    static constexpr int width = 8;
    static constexpr int steps = 2;
    __m256 v;
    f8() = default;
    f8(__m256 x) : v(x) {}
    explicit f8(float x) : v(_mm256_set1_ps(x)) {}
    static f8 load(const float *p) { return _mm256_load_ps(p); }
    static f8 loadu(const float *p) { return _mm256_loadu_ps(p); }
    static void storeu(float *p, f8 a) { _mm256_storeu_ps(p, a.v); }

    // Blocks 0-3 in the low halves, 4-7 in the high halves, each four transposed as with f4.
    static void load_blocks(const float *p, int block, int j, f8 *rows) {
        __m128 a0 = _mm_loadu_ps(p + 2 * j), a1 = _mm_loadu_ps(p + block + 2 * j);
        __m128 a2 = _mm_loadu_ps(p + 2 * block + 2 * j), a3 = _mm_loadu_ps(p + 3 * block + 2 * j);
        __m128 b0 = _mm_loadu_ps(p + 4 * block + 2 * j), b1 = _mm_loadu_ps(p + 5 * block + 2 * j);
        __m128 b2 = _mm_loadu_ps(p + 6 * block + 2 * j), b3 = _mm_loadu_ps(p + 7 * block + 2 * j);
        _MM_TRANSPOSE4_PS(a0, a1, a2, a3);
        _MM_TRANSPOSE4_PS(b0, b1, b2, b3);
        rows[0] = _mm256_set_m128(b0, a0);
        rows[1] = _mm256_set_m128(b1, a1);
        rows[2] = _mm256_set_m128(b2, a2);
        rows[3] = _mm256_set_m128(b3, a3);
    }
    static void store_blocks(float *p, int block, int j, const f8 *rows) {
        __m128 a0 = _mm256_castps256_ps128(rows[0].v), a1 = _mm256_castps256_ps128(rows[1].v);
        __m128 a2 = _mm256_castps256_ps128(rows[2].v), a3 = _mm256_castps256_ps128(rows[3].v);
        __m128 b0 = _mm256_extractf128_ps(rows[0].v, 1), b1 = _mm256_extractf128_ps(rows[1].v, 1);
        __m128 b2 = _mm256_extractf128_ps(rows[2].v, 1), b3 = _mm256_extractf128_ps(rows[3].v, 1);
        _MM_TRANSPOSE4_PS(a0, a1, a2, a3);
        _MM_TRANSPOSE4_PS(b0, b1, b2, b3);
        _mm_storeu_ps(p + 2 * j, a0);
        _mm_storeu_ps(p + block + 2 * j, a1);
        _mm_storeu_ps(p + 2 * block + 2 * j, a2);
        _mm_storeu_ps(p + 3 * block + 2 * j, a3);
        _mm_storeu_ps(p + 4 * block + 2 * j, b0);
        _mm_storeu_ps(p + 5 * block + 2 * j, b1);
        _mm_storeu_ps(p + 6 * block + 2 * j, b2);
        _mm_storeu_ps(p + 7 * block + 2 * j, b3);
    }
};
inline f8 operator+(f8 a, f8 b) {
    return _mm256_add_ps(a.v, b.v);
}
inline f8 operator-(f8 a, f8 b) {
    return _mm256_sub_ps(a.v, b.v);
}
inline f8 operator*(f8 a, f8 b) {
    return _mm256_mul_ps(a.v, b.v);
}
inline f8 operator-(f8 a) {
    return _mm256_xor_ps(a.v, _mm256_set1_ps(-0.0f));
}
inline f8 swap_pairs(f8 a) {
    return _mm256_permute_ps(a.v, _MM_SHUFFLE(2, 3, 0, 1));
}
inline f8 neg_im(f8 a) {
    return _mm256_xor_ps(a.v, _mm256_setr_ps(0.0f, -0.0f, 0.0f, -0.0f, 0.0f, -0.0f, 0.0f, -0.0f));
}

// Eight rows of eight floats transposed in place: v[b] becomes lane b of v[0], v[1], .. v[7].
inline void transpose8(__m256 *v) {
    const __m256 t0 = _mm256_unpacklo_ps(v[0], v[1]), t1 = _mm256_unpackhi_ps(v[0], v[1]);
    const __m256 t2 = _mm256_unpacklo_ps(v[2], v[3]), t3 = _mm256_unpackhi_ps(v[2], v[3]);
    const __m256 t4 = _mm256_unpacklo_ps(v[4], v[5]), t5 = _mm256_unpackhi_ps(v[4], v[5]);
    const __m256 t6 = _mm256_unpacklo_ps(v[6], v[7]), t7 = _mm256_unpackhi_ps(v[6], v[7]);
    const __m256 u0 = _mm256_shuffle_ps(t0, t2, 0x44), u1 = _mm256_shuffle_ps(t0, t2, 0xEE);
    const __m256 u2 = _mm256_shuffle_ps(t1, t3, 0x44), u3 = _mm256_shuffle_ps(t1, t3, 0xEE);
    const __m256 u4 = _mm256_shuffle_ps(t4, t6, 0x44), u5 = _mm256_shuffle_ps(t4, t6, 0xEE);
    const __m256 u6 = _mm256_shuffle_ps(t5, t7, 0x44), u7 = _mm256_shuffle_ps(t5, t7, 0xEE);
    v[0] = _mm256_permute2f128_ps(u0, u4, 0x20);
    v[1] = _mm256_permute2f128_ps(u1, u5, 0x20);
    v[2] = _mm256_permute2f128_ps(u2, u6, 0x20);
    v[3] = _mm256_permute2f128_ps(u3, u7, 0x20);
    v[4] = _mm256_permute2f128_ps(u0, u4, 0x31);
    v[5] = _mm256_permute2f128_ps(u1, u5, 0x31);
    v[6] = _mm256_permute2f128_ps(u2, u6, 0x31);
    v[7] = _mm256_permute2f128_ps(u3, u7, 0x31);
}
#endif

#if defined(__AVX512F__)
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

struct f16 {
    static constexpr int width = 16;
    static constexpr int steps = 8;
    __m512 v;
    f16() = default;
    f16(__m512 x) : v(x) {}
    explicit f16(float x) : v(_mm512_set1_ps(x)) {}
    static f16 load(const float *p) { return _mm512_load_ps(p); }
    static f16 loadu(const float *p) { return _mm512_loadu_ps(p); }
    static void storeu(float *p, f16 a) { _mm512_storeu_ps(p, a.v); }

    // Eight complex values (one vector) of each of the sixteen blocks, transposed.
    static void load_blocks(const float *p, int block, int j, f16 *rows) {
        __m512 row[16];
        for (int b = 0; b < 16; ++b) row[b] = _mm512_loadu_ps(p + block * b + 2 * j);
        transpose16(row);
        for (int r = 0; r < 16; ++r) rows[r] = row[r];
    }
    static void store_blocks(float *p, int block, int j, const f16 *rows) {
        __m512 row[16];
        for (int r = 0; r < 16; ++r) row[r] = rows[r].v;
        transpose16(row);
        for (int b = 0; b < 16; ++b) _mm512_storeu_ps(p + block * b + 2 * j, row[b]);
    }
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
inline f16 swap_pairs(f16 a) {
    return _mm512_permute_ps(a.v, _MM_SHUFFLE(2, 3, 0, 1));
}
inline f16 neg_im(f16 a) {
    return _mm512_castsi512_ps(
        _mm512_xor_si512(_mm512_castps_si512(a.v), _mm512_set1_epi64(0x8000000000000000ll)));
}
#endif

} // namespace
