#include "syntax/tool_data.h"

#include "common/cpu_features.h"

#if AACPLUG_SSE2
#include <emmintrin.h>
#endif

void ms_flags_from_bits_reference(uint64_t bits, int max_sfb, uint8_t *entry) {
    for (int b = 0; b < 64; ++b) entry[b] = b < max_sfb ? uint8_t((bits >> (63 - b)) & 1) : 0;
}

// One form, for every level: SSE2 where the build has it.
void ms_flags_from_bits(uint64_t bits, int max_sfb, uint8_t *entry) {
#if AACPLUG_SSE2
    // Each byte of the flags (first flag in its top bit) spread over eight entries, each entry
    // then testing its own bit: no step per band.
    const uint64_t kept = max_sfb > 0 ? bits & (~uint64_t(0) << (64 - max_sfb)) : 0;
    const __m128i v = _mm_set_epi64x(0, int64_t(__builtin_bswap64(kept)));
    const __m128i bytes2 = _mm_unpacklo_epi8(v, v);
    const __m128i low4 = _mm_unpacklo_epi16(bytes2, bytes2),
                  high4 = _mm_unpackhi_epi16(bytes2, bytes2);
    const __m128i spread[4] = {_mm_unpacklo_epi32(low4, low4), _mm_unpackhi_epi32(low4, low4),
                               _mm_unpacklo_epi32(high4, high4), _mm_unpackhi_epi32(high4, high4)};
    const __m128i select =
        _mm_set_epi8(1, 2, 4, 8, 16, 32, 64, char(128), 1, 2, 4, 8, 16, 32, 64, char(128));
    const __m128i one = _mm_set1_epi8(1);
    for (int k = 0; k < 4; ++k) {
        const __m128i set = _mm_cmpeq_epi8(_mm_and_si128(spread[k], select), select);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(entry + 16 * k), _mm_and_si128(set, one));
    }
#else
    ms_flags_from_bits_reference(bits, max_sfb, entry);
#endif
}

int read_ms_mask(bit_reader &br, const window_info &info, const uint8_t *window_groups, int max_sfb,
                 uint8_t *ms_used) {
    int mask = int(read_bits(br, 2));
    if (mask == 0) return 0;
    int w = 0;
    int g = 0;
    uint8_t *entry = ms_used;
    while (w < info.num_windows && g < 8) {
        const int bands = info.bands_per_window[w];
        if (mask == 2) {
            for (int b = 0; b < bands; ++b) entry[b] = 1;
        } else {
            // max_sfb never exceeds the band count (checked with ics_info), at most 51, so one
            // window load (57 bits or more) holds the group's flags. The 64 entries written run
            // over into the next group's, which that group then writes (eight groups of at most
            // fifteen bands stay within ms_used).
            bit_window in;
            bit_window_start(in, br);
            const int flags = max_sfb < 57 ? max_sfb : 57;
            ms_flags_from_bits(in.bits, flags, entry);
            skip_bits(br, uint64_t(flags));
        }
        entry += bands;
        w = window_groups[g++];
    }
    return mask == 2 ? 2 : 1;
}
