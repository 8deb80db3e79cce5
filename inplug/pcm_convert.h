// Float to signed 16-bit: saturate, then round halves away from zero. Used for the PCM output and
// the long-term prediction history. The block conversion and the stereo interleaving have a form
// per vector level (pcm_forms_at); the wider ones are compiled for their level by function
// attributes, as they are small enough to live in this header.
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "common/vector_forms.h"

#if AACPLUG_SSE2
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

#if AACPLUG_SSE2
// Four values to 32-bit integers that the saturating pack to 16 bits turns into the results of
// pcm_from_float; false when one of them is a NaN, whose sign the plain rule decides. Adding the
// float just below one half, with the value's sign, and truncating rounds halves away from zero:
// the sum reaches the next integer exactly when the fraction is at least one half (checked for
// every float). Large values are capped first, as truncation would turn them into INT32_MIN;
// values below -32768 truncate to -32768 or less, which the pack saturates.
constexpr float PCM_BELOW_HALF = 0.49999997f;

inline __m128i pcm_round4(__m128 x) {
    const __m128 c = _mm_min_ps(x, _mm_set1_ps(32767.0f));
    const __m128 half = _mm_or_ps(_mm_and_ps(c, _mm_set1_ps(-0.0f)), _mm_set1_ps(PCM_BELOW_HALF));
    return _mm_cvttps_epi32(_mm_add_ps(c, half));
}

inline bool pcm_round4(const float *in, __m128i &out) {
    const __m128 x = _mm_loadu_ps(in);
    if (_mm_movemask_ps(_mm_cmpunord_ps(x, x))) return false;
    out = pcm_round4(x);
    return true;
}
#endif

inline void pcm_from_float_block_plain(const float *in, int16_t *out, int n) {
    for (int i = 0; i < n; ++i) out[i] = pcm_from_float(in[i]);
}

inline void pcm_interleave_stereo_plain(const float *left, const float *right, int16_t *out,
                                        int n) {
    for (int i = 0; i < n; ++i) {
        out[2 * i] = pcm_from_float(left[i]);
        out[2 * i + 1] = pcm_from_float(right[i]);
    }
}

#if AACPLUG_SSE2
inline void pcm_from_float_block_sse2(const float *in, int16_t *out, int n) {
    const int whole = n & ~7;
    for (int i = 0; i < whole; i += 8) {
        __m128i a, b;
        if (!pcm_round4(in + i, a) || !pcm_round4(in + i + 4, b)) {
            for (int k = i; k < i + 8; ++k) out[k] = pcm_from_float(in[k]);
            continue;
        }
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i), _mm_packs_epi32(a, b));
    }
    pcm_from_float_block_plain(in + whole, out + whole, n - whole);
}

inline void pcm_interleave_stereo_sse2(const float *left, const float *right, int16_t *out, int n) {
    const int whole = n & ~3;
    for (int i = 0; i < whole; i += 4) {
        __m128i l, r;
        if (!pcm_round4(left + i, l) || !pcm_round4(right + i, r)) {
            pcm_interleave_stereo_plain(left + i, right + i, out + 2 * i, 4);
            continue;
        }
        const __m128i l16 = _mm_packs_epi32(l, l);
        const __m128i r16 = _mm_packs_epi32(r, r);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 2 * i), _mm_unpacklo_epi16(l16, r16));
    }
    pcm_interleave_stereo_plain(left + whole, right + whole, out + 2 * whole, n - whole);
}
#endif

#if AACPLUG_WIDE_VECTORS
#include <immintrin.h>

// Eight values at a time with AVX2, the same operations per value as pcm_round4; the blend takes
// the half with the sign of the capped value (its sign bit picks -half), one step where the mask
// and merge took two.
__attribute__((target("avx2"))) inline __m256i pcm_round8_avx2(__m256 x) {
    const __m256 c = _mm256_min_ps(x, _mm256_set1_ps(32767.0f));
    const __m256 half =
        _mm256_blendv_ps(_mm256_set1_ps(PCM_BELOW_HALF), _mm256_set1_ps(-PCM_BELOW_HALF), c);
    return _mm256_cvttps_epi32(_mm256_add_ps(c, half));
}

// Eight pairs from eight values of each channel: the pack works within each 128-bit half (values
// 0-3 of left then of right, and 4-7 of each); the byte shuffle pairs them, which is the order of
// the eight pairs.
__attribute__((target("avx2"))) inline void pcm_pairs8_avx2(__m256 lf, __m256 rf, int16_t *out) {
    const __m256i pairs = _mm256_setr_epi8(0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15, 0,
                                           1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15);
    const __m256i lr = _mm256_packs_epi32(pcm_round8_avx2(lf), pcm_round8_avx2(rf));
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(out), _mm256_shuffle_epi8(lr, pairs));
}

// Returns the number of values interleaved (a multiple of 8); the caller finishes the rest.
// Thirty-two values of each channel are checked for a NaN at once (one test where four took
// four); a block with one goes to the eight-value steps, which stop at the NaN's eight.
__attribute__((target("avx2"))) inline int
pcm_interleave_avx2(const float *left, const float *right, int16_t *out, int n) {
    int i = 0;
    for (; i + 32 <= n; i += 32) {
        __m256 lf[4], rf[4];
        for (int k = 0; k < 4; ++k) {
            lf[k] = _mm256_loadu_ps(left + i + 8 * k);
            rf[k] = _mm256_loadu_ps(right + i + 8 * k);
        }
        const __m256 unordered =
            _mm256_or_ps(_mm256_or_ps(_mm256_cmp_ps(lf[0], lf[1], _CMP_UNORD_Q),
                                      _mm256_cmp_ps(lf[2], lf[3], _CMP_UNORD_Q)),
                         _mm256_or_ps(_mm256_cmp_ps(rf[0], rf[1], _CMP_UNORD_Q),
                                      _mm256_cmp_ps(rf[2], rf[3], _CMP_UNORD_Q)));
        if (_mm256_movemask_ps(unordered)) break;
        for (int k = 0; k < 4; ++k) pcm_pairs8_avx2(lf[k], rf[k], out + 2 * (i + 8 * k));
    }
    for (; i + 8 <= n; i += 8) {
        const __m256 lf = _mm256_loadu_ps(left + i), rf = _mm256_loadu_ps(right + i);
        if (_mm256_movemask_ps(_mm256_cmp_ps(lf, rf, _CMP_UNORD_Q))) break;
        pcm_pairs8_avx2(lf, rf, out + 2 * i);
    }
    return i;
}

// GCC 12's AVX-512 intrinsics start many results from an undefined vector and then warn about it.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

// Sixteen values per channel at a time with AVX-512, the same operations per value; the
// saturating narrowing to 16 bits gives what the pack gives.
__attribute__((target("avx512f,avx512bw"))) inline __m512i pcm_round16_avx512(__m512 x) {
    const __m512 c = _mm512_min_ps(x, _mm512_set1_ps(32767.0f));
    const __m512 half = _mm512_castsi512_ps(
        _mm512_or_si512(_mm512_and_si512(_mm512_castps_si512(c), _mm512_set1_epi32(INT32_MIN)),
                        _mm512_castps_si512(_mm512_set1_ps(PCM_BELOW_HALF))));
    return _mm512_cvttps_epi32(_mm512_add_ps(c, half));
}

__attribute__((target("avx512f,avx512bw"))) inline int
pcm_interleave_avx512(const float *left, const float *right, int16_t *out, int n) {
    int i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m512 lf = _mm512_loadu_ps(left + i), rf = _mm512_loadu_ps(right + i);
        if (_mm512_cmp_ps_mask(lf, rf, _CMP_UNORD_Q)) break;
        const __m256i l16 = _mm512_cvtsepi32_epi16(pcm_round16_avx512(lf));
        const __m256i r16 = _mm512_cvtsepi32_epi16(pcm_round16_avx512(rf));
        // The unpacks pair values within each 128-bit half: lo holds pairs 0-3 and 8-11, hi
        // pairs 4-7 and 12-15.
        const __m256i lo = _mm256_unpacklo_epi16(l16, r16), hi = _mm256_unpackhi_epi16(l16, r16);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + 2 * i),
                            _mm256_permute2x128_si256(lo, hi, 0x20));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + 2 * i + 16),
                            _mm256_permute2x128_si256(lo, hi, 0x31));
    }
    return i;
}

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

// The widest step first; each leaves its rest (and anything after a NaN) to the next.
inline void pcm_interleave_stereo_avx2(const float *left, const float *right, int16_t *out, int n) {
    const int done = pcm_interleave_avx2(left, right, out, n);
    pcm_interleave_stereo_sse2(left + done, right + done, out + 2 * done, n - done);
}

inline void pcm_interleave_stereo_avx512(const float *left, const float *right, int16_t *out,
                                         int n) {
    const int done = pcm_interleave_avx512(left, right, out, n);
    pcm_interleave_stereo_avx2(left + done, right + done, out + 2 * done, n - done);
}
#endif

// The conversions' forms at one vector level; every one gives the results of pcm_from_float.
struct pcm_forms {
    vector_level level;
    void (*block)(const float *in, int16_t *out, int n);
    void (*interleave_stereo)(const float *left, const float *right, int16_t *out, int n);
};

inline constexpr pcm_forms pcm_listed_forms[] = {
    {vector_level::plain, pcm_from_float_block_plain, pcm_interleave_stereo_plain},
#if AACPLUG_SSE2
    {vector_level::sse2, pcm_from_float_block_sse2, pcm_interleave_stereo_sse2},
#endif
#if AACPLUG_WIDE_VECTORS
    {vector_level::avx2, pcm_from_float_block_sse2, pcm_interleave_stereo_avx2},
    {vector_level::avx512, pcm_from_float_block_sse2, pcm_interleave_stereo_avx512},
#endif
};

inline constexpr vector_forms<pcm_forms> pcm_forms_table = vector_form_table(pcm_listed_forms);

// The forms of a level the processor runs (vector_level_runs).
inline const pcm_forms &pcm_forms_at(vector_level level) {
    return form_at(pcm_forms_table, level);
}

inline const pcm_forms &pcm_chosen_forms() {
    return chosen_form<pcm_forms_table>();
}

// Converts n values from `in` to consecutive 16-bit samples at `out`, with the same results as
// pcm_from_float.
inline void pcm_from_float_block(const float *in, int16_t *out, int n) {
    pcm_chosen_forms().block(in, out, n);
}

// Interleaves two channels of n values into stereo sample pairs (left, right), converting each
// as pcm_from_float does. The same pointer twice presents one channel on both sides.
inline void pcm_interleave_stereo(const float *left, const float *right, int16_t *out, int n) {
    pcm_chosen_forms().interleave_stereo(left, right, out, n);
}
