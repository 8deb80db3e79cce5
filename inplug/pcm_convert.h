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
    if (pattern > 0x46FFFE00) return 32767;  // above 32767.0, +inf, NaN with a clear sign bit
    if (!(x >= -32768.0f)) return -32768;    // below -32768.0, -inf, NaN with the sign bit set
    double y = x > 0.0f ? double(x) + 0.5 : double(x) - 0.5;
    return int16_t(y);
}

// Converts n values from `in` to `out`, writing every `stride`-th entry: the same results as
// pcm_from_float, four at a time. Rounding works in double, where x + 0.5 is exact for every
// float; saturation happens on the float before it.
inline void pcm_from_float_block(const float *in, int16_t *out, int n, int stride) {
    const float *end = in + n;
#if PCM_CONVERT_SSE2
    const __m128 hi = _mm_set1_ps(32767.0f);
    const __m128 lo = _mm_set1_ps(-32768.0f);
    const __m128d half = _mm_set1_pd(0.5);
    const __m128d sign = _mm_set1_pd(-0.0);
    for (; end - in >= 4; in += 4) {
        const __m128 x = _mm_loadu_ps(in);
        if (_mm_movemask_ps(_mm_cmpunord_ps(x, x))) {  // NaN: the exact rule decides its sign
            for (int k = 0; k < 4; ++k, out += stride) *out = pcm_from_float(in[k]);
            continue;
        }
        const __m128 c = _mm_max_ps(_mm_min_ps(x, hi), lo);
        __m128d d0 = _mm_cvtps_pd(c);
        __m128d d1 = _mm_cvtps_pd(_mm_movehl_ps(c, c));
        // +0.5 for positive values, -0.5 for the others (zero included: -0.5 truncates to 0).
        const __m128d pos0 = _mm_cmpgt_pd(d0, _mm_setzero_pd());
        const __m128d pos1 = _mm_cmpgt_pd(d1, _mm_setzero_pd());
        d0 = _mm_add_pd(d0, _mm_or_pd(half, _mm_andnot_pd(pos0, sign)));
        d1 = _mm_add_pd(d1, _mm_or_pd(half, _mm_andnot_pd(pos1, sign)));
        alignas(16) int32_t r[4];
        _mm_store_si128(reinterpret_cast<__m128i *>(r),
                        _mm_unpacklo_epi64(_mm_cvttpd_epi32(d0), _mm_cvttpd_epi32(d1)));
        for (int k = 0; k < 4; ++k, out += stride) *out = int16_t(r[k]);
    }
#endif
    for (; in < end; ++in, out += stride) *out = pcm_from_float(*in);
}
