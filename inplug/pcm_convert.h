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

// Interleaves two channels of n values into stereo sample pairs (left, right), converting each
// as pcm_from_float does. The same pointer twice presents one channel on both sides.
inline void pcm_interleave_stereo(const float *left, const float *right, int16_t *out, int n) {
    int whole = 0;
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
