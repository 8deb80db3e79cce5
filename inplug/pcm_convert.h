// Float to signed 16-bit: saturate, then round halves away from zero. Used for the PCM output and
// the long-term prediction history.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#define PCM_CONVERT_SSE2 1
#include <emmintrin.h>
#endif

inline int16_t pcm_from_float(float x) {
    int32_t pattern;
    std::memcpy(&pattern, &x, sizeof pattern);
    if (pattern > 0x46FFFE00) return 32767; // above 32767.0, +inf, NaN with a clear sign bit
    if (!(x >= -32768.0f)) return -32768;   // below -32768.0, -inf, NaN with the sign bit set
    double y = x > 0.0f ? double(x) + 0.5 : double(x) - 0.5;
    return int16_t(y);
}

#if PCM_CONVERT_SSE2
// Four values to 32-bit integers by the same rule; false when one of them is a NaN, whose sign
// the plain rule decides. Rounding works in double, where x + 0.5 is exact for every float;
// saturation happens on the float before it.
inline bool pcm_round4(const float *in, __m128i &out) {
    const __m128 x = _mm_loadu_ps(in);
    if (_mm_movemask_ps(_mm_cmpunord_ps(x, x))) return false;
    const __m128 c = _mm_max_ps(_mm_min_ps(x, _mm_set1_ps(32767.0f)), _mm_set1_ps(-32768.0f));
    const __m128d half = _mm_set1_pd(0.5);
    const __m128d sign = _mm_set1_pd(-0.0);
    __m128d d0 = _mm_cvtps_pd(c);
    __m128d d1 = _mm_cvtps_pd(_mm_movehl_ps(c, c));
    // +0.5 for positive values, -0.5 for the others (zero included: -0.5 truncates to 0).
    d0 = _mm_add_pd(d0, _mm_or_pd(half, _mm_andnot_pd(_mm_cmpgt_pd(d0, _mm_setzero_pd()), sign)));
    d1 = _mm_add_pd(d1, _mm_or_pd(half, _mm_andnot_pd(_mm_cmpgt_pd(d1, _mm_setzero_pd()), sign)));
    out = _mm_unpacklo_epi64(_mm_cvttpd_epi32(d0), _mm_cvttpd_epi32(d1));
    return true;
}
#endif

// Converts n values from `in` to consecutive 16-bit samples at `out`, with the same results as
// pcm_from_float.
inline void pcm_from_float_block(const float *in, int16_t *out, int n) {
    int whole = 0;
#if PCM_CONVERT_SSE2
    whole = n & ~7;
    for (int i = 0; i < whole; i += 8) {
        __m128i a, b;
        if (!pcm_round4(in + i, a) || !pcm_round4(in + i + 4, b)) {
            for (int k = i; k < i + 8; ++k) out[k] = pcm_from_float(in[k]);
            continue;
        }
        // Every value is in range already, so the saturating pack only narrows.
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i), _mm_packs_epi32(a, b));
    }
#endif
    for (int i = whole; i < n; ++i) out[i] = pcm_from_float(in[i]);
}

#if PCM_CONVERT_SSE2 && defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define PCM_CONVERT_AVX2 1
#include <immintrin.h>

// Eight values at a time with AVX2, the same operations per value as pcm_round4.
__attribute__((target("avx2"))) inline bool pcm_round8_avx2(const float *in, __m128i &lo,
                                                            __m128i &hi) {
    const __m256 x = _mm256_loadu_ps(in);
    if (_mm256_movemask_ps(_mm256_cmp_ps(x, x, _CMP_UNORD_Q))) return false;
    const __m256 c =
        _mm256_max_ps(_mm256_min_ps(x, _mm256_set1_ps(32767.0f)), _mm256_set1_ps(-32768.0f));
    const __m256d half = _mm256_set1_pd(0.5);
    const __m256d sign = _mm256_set1_pd(-0.0);
    __m256d d0 = _mm256_cvtps_pd(_mm256_castps256_ps128(c));
    __m256d d1 = _mm256_cvtps_pd(_mm256_extractf128_ps(c, 1));
    const __m256d zero = _mm256_setzero_pd();
    d0 = _mm256_add_pd(
        d0, _mm256_or_pd(half, _mm256_andnot_pd(_mm256_cmp_pd(d0, zero, _CMP_GT_OQ), sign)));
    d1 = _mm256_add_pd(
        d1, _mm256_or_pd(half, _mm256_andnot_pd(_mm256_cmp_pd(d1, zero, _CMP_GT_OQ), sign)));
    lo = _mm256_cvttpd_epi32(d0);
    hi = _mm256_cvttpd_epi32(d1);
    return true;
}

// Returns the number of values interleaved (a multiple of 8); the caller finishes the rest.
__attribute__((target("avx2"))) inline int
pcm_interleave_avx2(const float *left, const float *right, int16_t *out, int n) {
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        __m128i l0, l1, r0, r1;
        if (!pcm_round8_avx2(left + i, l0, l1) || !pcm_round8_avx2(right + i, r0, r1)) break;
        const __m128i l16 = _mm_packs_epi32(l0, l1);
        const __m128i r16 = _mm_packs_epi32(r0, r1);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 2 * i), _mm_unpacklo_epi16(l16, r16));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 2 * i + 8),
                         _mm_unpackhi_epi16(l16, r16));
    }
    return i;
}

inline bool pcm_have_avx2() {
    static const bool yes = __builtin_cpu_supports("avx2");
    return yes;
}
#endif

// Interleaves two channels of n values into stereo sample pairs (left, right), converting each
// as pcm_from_float does. The same pointer twice presents one channel on both sides.
inline void pcm_interleave_stereo(const float *left, const float *right, int16_t *out, int n) {
    int whole = 0;
#if PCM_CONVERT_AVX2
    if (pcm_have_avx2()) {
        const int done = pcm_interleave_avx2(left, right, out, n);
        left += done;
        right += done;
        out += 2 * done;
        n -= done;
    }
#endif
#if PCM_CONVERT_SSE2
    whole = n & ~3;
    for (int i = 0; i < whole; i += 4) {
        __m128i l, r;
        if (!pcm_round4(left + i, l) || !pcm_round4(right + i, r)) {
            for (int k = i; k < i + 4; ++k) {
                out[2 * k] = pcm_from_float(left[k]);
                out[2 * k + 1] = pcm_from_float(right[k]);
            }
            continue;
        }
        const __m128i l16 = _mm_packs_epi32(l, l);
        const __m128i r16 = _mm_packs_epi32(r, r);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 2 * i), _mm_unpacklo_epi16(l16, r16));
    }
#endif
    for (int i = whole; i < n; ++i) {
        out[2 * i] = pcm_from_float(left[i]);
        out[2 * i + 1] = pcm_from_float(right[i]);
    }
}
