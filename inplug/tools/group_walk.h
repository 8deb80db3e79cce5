// The group walk shared by the stereo and noise tools: visits the window groups of a frame in
// order, giving each group's first and end window, its band count and the offset of its entries
// in the per-group arrays (sfb_codebook, ms_used, pair noise seeds).
#pragma once

#include <cstdint>

#include "common/vector_forms.h"
#include "syntax/window_info.h"

#if AACPLUG_SSE2
#include <emmintrin.h>
#endif

// Line range of band b in a window (counted from the window's first line).
inline int band_start(const int16_t *tops, int b) {
    return b > 0 ? tops[b - 1] : 0;
}

// visit(first_window, end_window, band_count, group_base). A malformed window_groups list (an
// end that does not advance or passes num_windows) is clamped so the walk always ends.
template <class Visit>
inline void walk_groups(const window_info &info, const uint8_t *window_groups, Visit &&visit) {
    int w = 0;
    int base = 0;
    for (int g = 0; g < 8 && w < info.num_windows; ++g) {
        int e = window_groups[g];
        if (e <= w) e = w + 1;
        if (e > info.num_windows) e = info.num_windows;
        const int bands = info.bands_per_window[w];
        visit(w, e, bands, base);
        base += bands;
        w = e;
    }
}

// First line of window v: the bins of the windows before it.
inline int window_first_line(const window_info &info, int v) {
    int line = 0;
    for (int i = 0; i < v; ++i) line += info.bins_per_window[i];
    return line;
}

// First entry of window v's row in scale_factors: the bands of the windows before it.
inline int window_first_row_entry(const window_info &info, int v) {
    int entry = 0;
    for (int i = 0; i < v; ++i) entry += info.bands_per_window[i];
    return entry;
}

// One bit per entry of a frame's per-group band arrays (at most 128 entries: eight groups of
// fifteen short bands, or one group of the long bands), for walking only the marked bands.
struct band_bits {
    uint64_t word[2];
};

inline bool any_band(const band_bits &bits) {
    return (bits.word[0] | bits.word[1]) != 0;
}

// The entries of the 128 of sfb_codebook that hold codebook a or b: one at a time, and sixteen at
// a time with SSE2.
inline band_bits bands_with_codebooks_plain(const uint8_t *sfb_codebook, uint8_t a, uint8_t b) {
    band_bits bits{};
    for (int e = 0; e < 128; ++e) {
        const uint8_t cb = sfb_codebook[e];
        bits.word[e >> 6] |= uint64_t(cb == a || cb == b) << (e & 63);
    }
    return bits;
}

#if AACPLUG_SSE2
inline band_bits bands_with_codebooks_sse2(const uint8_t *sfb_codebook, uint8_t a, uint8_t b) {
    band_bits bits{};
    const __m128i va = _mm_set1_epi8(char(a)), vb = _mm_set1_epi8(char(b));
    for (int k = 0; k < 8; ++k) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(sfb_codebook + 16 * k));
        const int m = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, va), _mm_cmpeq_epi8(v, vb)));
        bits.word[k >> 2] |= uint64_t(unsigned(m)) << (16 * (k & 3));
    }
    return bits;
}
#endif

// The search of a form: SSE2's where the form may use it and the build has it.
template <bool SSE2>
inline band_bits bands_with_codebooks(const uint8_t *sfb_codebook, uint8_t a, uint8_t b) {
#if AACPLUG_SSE2
    if constexpr (SSE2) return bands_with_codebooks_sse2(sfb_codebook, a, b);
#endif
    return bands_with_codebooks_plain(sfb_codebook, a, b);
}

// visit(entry) for every marked entry from `from` to before `to`, in rising order.
template <class Visit>
inline void for_each_marked_band(const band_bits &bits, int from, int to, Visit &&visit) {
    if (to > 128) to = 128;
    for (int w = from >> 6; w < 2 && w * 64 < to; ++w) {
        const int low = w * 64;
        uint64_t m = bits.word[w];
        if (from > low) m &= ~uint64_t(0) << (from - low);
        if (to < low + 64) m &= (uint64_t(1) << (to - low)) - 1;
        while (m != 0) {
            visit(low + __builtin_ctzll(m));
            m &= m - 1;
        }
    }
}

// The first entry from e on (below `to`) whose bit is `value`, or `to`.
inline int next_band_with(const band_bits &bits, int e, int to, bool value) {
    for (int w = e >> 6; w < 2 && e < to; ++w, e = w * 64) {
        const uint64_t word = value ? bits.word[w] : ~bits.word[w];
        const uint64_t m = word & (~uint64_t(0) << (e & 63));
        if (m != 0) {
            const int found = w * 64 + __builtin_ctzll(m);
            return found < to ? found : to;
        }
    }
    return to;
}

// visit(first, end) for every run of consecutive marked entries from `from` to before `to`.
template <class Visit>
inline void for_each_marked_run(const band_bits &bits, int from, int to, Visit &&visit) {
    if (to > 128) to = 128;
    for (int e = next_band_with(bits, from, to, true); e < to;) {
        const int end = next_band_with(bits, e, to, false);
        visit(e, end);
        e = next_band_with(bits, end, to, true);
    }
}
