#include "syntax/channel_element.h"

#include <cstdio>
#include <cstring>

#include "syntax/element_ids.h"
#include "syntax/side_info.h"
#include "syntax/spectral_data.h"
#include "syntax/tool_data.h"

#if AACPLUG_WIDE_VECTORS
#include <immintrin.h>
#endif

namespace {

int unsupported(const char *message) {
    std::fputs(message, stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
    return 0;
}

// Every section is given 64 bytes of its codebook in four 16-byte stores, which cover the longest
// one (a long window's 51 bands) with no loop per section; they run over into the next section's
// bytes, which that section then writes, and past the last into the working buffer's spare end.
uint32_t fill_band_codebooks_stores(const section_list &sections, int count,
                                    uint8_t *sfb_codebook) {
    uint8_t band_codebook[128 + 64];
    uint32_t used = 0;
    int start = 0;
    for (int i = 0; i < count; ++i) {
        used |= uint32_t(1) << (sections.codebook[i] & 31);
        uint8_t fill[16];
        std::memset(fill, sections.codebook[i], sizeof fill);
        for (int k = 0; k < 64; k += 16) std::memcpy(band_codebook + start + k, fill, 16);
        start = sections.end_band[i] < 128 ? sections.end_band[i] : 128;
    }
    // Zeros from the last band on: the first 64 bytes past it, and (when it lies low) the upper
    // half of the 128.
    const uint8_t zero[16] = {};
    const int upper = start > 64 ? start : 64;
    for (int k = 0; k < 64; k += 16) {
        std::memcpy(band_codebook + start + k, zero, 16);
        std::memcpy(band_codebook + upper + k, zero, 16);
    }
    std::memcpy(sfb_codebook, band_codebook, 128);
    return used;
}

} // namespace

#if AACPLUG_WIDE_VECTORS
namespace {

// The 128 entries in registers: from the last section to the first, each band below a section's
// end takes its codebook, so a band ends with the codebook of the first section ending above it.
// The overlapping stores of the other form, and the copy reading them back, stalled on stores
// not yet written. VECTORS of 32 bands are formed; a list ending below them leaves zeros above.
template <int VECTORS>
__attribute__((target("avx2"))) uint32_t
fill_codebooks_vectors_avx2(const section_list &sections, int count, uint8_t *sfb_codebook) {
    __m256i band[VECTORS], cb[VECTORS];
    band[0] = _mm256_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19,
                               20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31);
    for (int k = 0; k < VECTORS; ++k) {
        if (k > 0) band[k] = _mm256_add_epi8(band[k - 1], _mm256_set1_epi8(32));
        cb[k] = _mm256_setzero_si256();
    }
    uint32_t used = 0;
    for (int i = count - 1; i >= 0; --i) {
        used |= uint32_t(1) << (sections.codebook[i] & 31);
        const __m256i end = _mm256_set1_epi8(char(sections.end_band[i]));
        const __m256i book = _mm256_set1_epi8(char(sections.codebook[i]));
        for (int k = 0; k < VECTORS; ++k) {
            const __m256i past = _mm256_cmpeq_epi8(_mm256_max_epu8(band[k], end), band[k]);
            cb[k] = _mm256_blendv_epi8(book, cb[k], past);
        }
    }
    for (int k = 0; k < 4; ++k)
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(sfb_codebook + 32 * k),
                            k < VECTORS ? cb[k] : _mm256_setzero_si256());
    return used;
}

} // namespace
#endif

namespace {

#if AACPLUG_WIDE_VECTORS
uint32_t fill_band_codebooks_avx2(const section_list &sections, int count, uint8_t *sfb_codebook) {
    // A long window's bands (at most 51) fit in two vectors.
    return sections.end_band[count - 1] <= 64
               ? fill_codebooks_vectors_avx2<2>(sections, count, sfb_codebook)
               : fill_codebooks_vectors_avx2<4>(sections, count, sfb_codebook);
}
#endif

using band_codebooks_fn = uint32_t (*)(const section_list &, int, uint8_t *);

// The stores form is the baseline compiler's for plain and SSE2 alike.
constexpr band_codebooks_fn listed_forms[] = {
    fill_band_codebooks_stores,
#if AACPLUG_WIDE_VECTORS
    fill_band_codebooks_stores,
    fill_band_codebooks_avx2, // and at AVX-512
#endif
};

constexpr vector_forms<band_codebooks_fn> forms = vector_form_table(listed_forms);

} // namespace

uint32_t fill_band_codebooks_at(vector_level level, const section_list &sections, int count,
                                uint8_t *sfb_codebook) {
    return form_at(forms, level)(sections, count, sfb_codebook);
}

uint32_t fill_band_codebooks(const section_list &sections, int count, uint8_t *sfb_codebook) {
    return chosen_form<forms>()(sections, count, sfb_codebook);
}

void fill_band_codebooks_reference(const section_list &sections, int count, uint8_t *sfb_codebook) {
    std::memset(sfb_codebook, 0, 128);
    int b = 0;
    for (int i = 0; i < count; ++i)
        for (; b < sections.end_band[i] && b < 128; ++b) sfb_codebook[b] = sections.codebook[i];
}

int read_channel_stream(bit_reader &br, int common_window, const channel_target &t,
                        band_layouts &layouts, int object_type) {
    side_info &side = *t.side;

    const int global_gain = int(read_bits(br, 8));
    if (!common_window && !read_ics_info(br, layouts, object_type, side, *t.ltp, nullptr)) return 0;

    // The long layout serves as it is; the short one is regrouped in the layouts' working copy.
    const window_info &layout = window_info_for(layouts, side.window_sequence);
    const int groups = count_window_groups(layout, side.window_groups);
    const int total = side.max_sfb ? layout.bands_per_window[0] * groups : 0;

    section_list sections;
    const int count = read_section_data(br, sections, layout.section_bits[0], total,
                                        layout.bands_per_window[0], side.max_sfb);
    if (count == 0 && side.max_sfb > 0) return 0;
    if (count == 0) {
        std::memset(t.sfb_codebook, 0, 128);
        sections.count = 0;
        *t.codebooks_read = 1; // the zero codebook
    } else {
        *t.codebooks_read = fill_band_codebooks(sections, count, t.sfb_codebook);
    }
    // A common-window pair's grouping is made once, for both channels, by the element reader.
    if (!layout.is_long && !common_window)
        compute_group_layout(layouts.grouped, side.window_groups);
    const window_info *info_ptr = layout.is_long ? &layout : &layouts.grouped;
    const window_info &info = *info_ptr;
    if (!read_scale_factors(br, info, sections, global_gain, t.scale_factors)) return 0;

    pulse_info pulses;
    // pulse_data_present, tns_data_present and gain_control_data_present, most often all clear,
    // in one read when they follow each other.
    if (peek_bits(br, 3) == 0) {
        skip_bits(br, 3);
        pulses.pulse_data_present = 0;
        clear_tns_data(info, *t.tns);
    } else {
        pulses.pulse_data_present = int32_t(read_bits(br, 1));
        if (pulses.pulse_data_present) {
            if (!info.is_long) return unsupported("Pulse data not allowed for short blocks");
            if (!read_pulse_data(br, pulses, layouts.long_info.bands_per_window[0])) return 0;
        }
        if (read_bits(br, 1)) // tns_data_present
            read_tns_data(br, info, *t.tns);
        else
            clear_tns_data(info, *t.tns);
        if (read_bits(br, 1)) // gain_control_data_present
            return unsupported("Gain control not implemented");
    }

    return decode_spectral_data(br, info, sections, t.scale_factors, pulses,
                                layouts.long_info.band_tops[0],
                                layouts.long_info.bands_per_window[0], t.spectral_coefs);
}

int read_element_header(bit_reader &br, int element_id, element_header &h) {
    if (element_id != ELEMENT_SCE && element_id != ELEMENT_CPE && element_id != ELEMENT_LFE)
        return -1;
    h.id = element_id;
    // element_instance_tag, and a pair's common_window after it, in one read.
    const bool pair = element_id == ELEMENT_CPE;
    const uint32_t fields = read_bits(br, pair ? 5 : 4);
    h.tag = int32_t(pair ? fields >> 1 : fields);
    h.common_window = pair ? int32_t(fields & 1) : 0;
    h.channels = pair ? 2 : 1;
    return 0;
}

int read_channel_element(bit_reader &br, const element_header &h, const channel_target *targets,
                         band_layouts &layouts, int object_type) {
    const channel_target &first = targets[0];
    if (h.channels == 1) {
        first.side->ms_mask_present = 0;
    } else if (!h.common_window) {
        first.side->ms_mask_present = 0;
        targets[1].side->ms_mask_present = 0;
    } else {
        side_info &side = *first.side;
        // The shared ics_info carries each channel's own ltp_data.
        if (!read_ics_info(br, layouts, object_type, side, *first.ltp, targets[1].ltp)) return -1;
        side.ms_mask_present =
            uint8_t(read_ms_mask(br, window_info_for(layouts, side.window_sequence),
                                 side.window_groups, side.max_sfb, side.ms_used));
        if (side.window_sequence == EIGHT_SHORT_SEQUENCE)
            compute_group_layout(layouts.grouped, side.window_groups);
    }

    for (int c = 0; c < h.channels; ++c)
        // The spectral data reader writes every coefficient of the channel, zeros included.
        if (!read_channel_stream(br, h.common_window, targets[c], layouts, object_type)) return -1;
    return 0;
}
