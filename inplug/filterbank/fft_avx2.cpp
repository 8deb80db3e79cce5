// Built with AVX2 enabled (see CMakeLists.txt). Everything here has internal linkage, so no code
// of this file can stand in for code of the baseline build.
#include "filterbank/float_rules.h"

#include "filterbank/fft_avx2.h"

#include <immintrin.h>

#include "filterbank/fft_kernels.h"

namespace {

using fft_kernel::cpx;

// Eight lanes of float with the operators the kernels use.
struct f8 {
    __m256 v;
    f8() = default;
    f8(__m256 x) : v(x) {}
    explicit f8(float x) : v(_mm256_set1_ps(x)) {}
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

// (re, im) pairs exchanged; sign flip of the imaginary lanes.
inline __m256 swap_pairs(__m256 a) {
    return _mm256_permute_ps(a, _MM_SHUFFLE(2, 3, 0, 1));
}
inline __m256 neg_im(__m256 a) {
    return _mm256_xor_ps(a, _mm256_setr_ps(0.0f, -0.0f, 0.0f, -0.0f, 0.0f, -0.0f, 0.0f, -0.0f));
}
inline __m256 load_twiddle(const float *pairs, int j, int field) {
    return _mm256_set_m128(_mm_loadu_ps(pairs + 16 * (j + 1) + 4 * field),
                           _mm_loadu_ps(pairs + 16 * j + 4 * field));
}

} // namespace

void fft_inverse_butterflies_avx2(float *p, int l, const float *pairs, int n) {
    // Butterflies k and k + 1 of pair j, and k + 2, k + 3 of pair j + 1, in one vector.
    for (int j = 0, k = 1; j < 2 * n; j += 2, k += 4) {
        float *p0 = p + 2 * k, *p1 = p0 + 2 * l, *p2 = p1 + 2 * l, *p3 = p2 + 2 * l;
        const __m256 x1 = _mm256_loadu_ps(p1), x2 = _mm256_loadu_ps(p2), x3 = _mm256_loadu_ps(p3);
        const __m256 c1 = load_twiddle(pairs, j, 0), s1 = load_twiddle(pairs, j, 1);
        const __m256 c2 = load_twiddle(pairs, j, 2), s2 = load_twiddle(pairs, j, 3);
        const __m256 t0 = _mm256_loadu_ps(p0);
        const __m256 t1 = _mm256_sub_ps(_mm256_mul_ps(x1, c1), _mm256_mul_ps(swap_pairs(x1), s1));
        const __m256 t2 = _mm256_sub_ps(_mm256_mul_ps(x2, c2), _mm256_mul_ps(swap_pairs(x2), s2));
        const __m256 t3 = _mm256_add_ps(_mm256_mul_ps(x3, c1), _mm256_mul_ps(swap_pairs(x3), s1));
        const __m256 a = _mm256_add_ps(t0, t2), m = _mm256_sub_ps(t0, t2);
        const __m256 q = _mm256_add_ps(t1, t3), r = _mm256_sub_ps(t1, t3);
        const __m256 jr = neg_im(swap_pairs(r)); // -j(t1 - t3)
        _mm256_storeu_ps(p0, _mm256_add_ps(a, q));
        _mm256_storeu_ps(p2, _mm256_sub_ps(a, q));
        _mm256_storeu_ps(p1, _mm256_sub_ps(m, jr));
        _mm256_storeu_ps(p3, _mm256_add_ps(m, jr));
    }
}

namespace {

// Columns: the kernel's input already stands as lanes (see fft_avx2.h), no transpose on the way
// in.
template <bool Columns> void kernel32_inverse_x8(float *p) {
    constexpr int N = 32;
    cpx<f8> x[N], r[N];
    // The inverse DFT is the forward DFT with real and imaginary parts exchanged.
    if constexpr (Columns) {
        for (int j = 0; j < N; ++j)
            x[j] = cpx<f8>{_mm256_load_ps(p + 16 * j + 8), _mm256_load_ps(p + 16 * j)};
    } else {
        // Rows of four floats (two complex values) of blocks 0-3 and 4-7, transposed into lanes.
        for (int j = 0; j < N; j += 2) {
            __m128 a0 = _mm_loadu_ps(p + 2 * j), a1 = _mm_loadu_ps(p + 2 * N + 2 * j);
            __m128 a2 = _mm_loadu_ps(p + 4 * N + 2 * j), a3 = _mm_loadu_ps(p + 6 * N + 2 * j);
            __m128 b0 = _mm_loadu_ps(p + 8 * N + 2 * j), b1 = _mm_loadu_ps(p + 10 * N + 2 * j);
            __m128 b2 = _mm_loadu_ps(p + 12 * N + 2 * j), b3 = _mm_loadu_ps(p + 14 * N + 2 * j);
            _MM_TRANSPOSE4_PS(a0, a1, a2, a3);
            _MM_TRANSPOSE4_PS(b0, b1, b2, b3);
            x[j] = cpx<f8>{_mm256_set_m128(b1, a1), _mm256_set_m128(b0, a0)};
            x[j + 1] = cpx<f8>{_mm256_set_m128(b3, a3), _mm256_set_m128(b2, a2)};
        }
    }
    fft_kernel::dft32(x, r);
    for (int j = 0; j < N; j += 2) {
        const __m256 v0 = r[j].im.v, v1 = r[j].re.v, v2 = r[j + 1].im.v, v3 = r[j + 1].re.v;
        __m128 a0 = _mm256_castps256_ps128(v0), a1 = _mm256_castps256_ps128(v1);
        __m128 a2 = _mm256_castps256_ps128(v2), a3 = _mm256_castps256_ps128(v3);
        __m128 b0 = _mm256_extractf128_ps(v0, 1), b1 = _mm256_extractf128_ps(v1, 1);
        __m128 b2 = _mm256_extractf128_ps(v2, 1), b3 = _mm256_extractf128_ps(v3, 1);
        _MM_TRANSPOSE4_PS(a0, a1, a2, a3);
        _MM_TRANSPOSE4_PS(b0, b1, b2, b3);
        _mm_storeu_ps(p + 2 * j, a0);
        _mm_storeu_ps(p + 2 * N + 2 * j, a1);
        _mm_storeu_ps(p + 4 * N + 2 * j, a2);
        _mm_storeu_ps(p + 6 * N + 2 * j, a3);
        _mm_storeu_ps(p + 8 * N + 2 * j, b0);
        _mm_storeu_ps(p + 10 * N + 2 * j, b1);
        _mm_storeu_ps(p + 12 * N + 2 * j, b2);
        _mm_storeu_ps(p + 14 * N + 2 * j, b3);
    }
}

} // namespace

void fft_kernel32_inverse_x8_avx2(float *p) {
    kernel32_inverse_x8<false>(p);
}

void fft_kernel32_inverse_columns_x8_avx2(float *p) {
    kernel32_inverse_x8<true>(p);
}
