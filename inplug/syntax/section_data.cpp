#include "syntax/side_info.h"

namespace {

// The reader for one width of sect_len (5 bits in a long layout, 3 in a short one), so that
// every field comes out with constant shifts; WIDTH 0 takes the width as given.
template <int WIDTH>
int read_sections(bit_reader &br, section_list &sections, int width, int total_bands,
                  int bands_per_group, int max_sfb) {
    const int BITS = WIDTH ? WIDTH : width;
    const int escape = (1 << BITS) - 1;
    int k = 0;
    int n = 0;
    // Every section covers at least one band, so at most total_bands pairs fit; the list holds
    // 130 and a layout has at most 120 bands.
    marker_window in(br);
    const uint64_t total_bits = bits_total(br);
    // Start of the group that band k lies in, kept by steps instead of a division per section.
    int group_start = 0;
    while (k < total_bands && n < total_bands) {
        // sect_cb and the first sect_len word in one read. A window filled from past the span's
        // end stops the list (bits there read as zero, and the overrun fails it below).
        if (!in.holds(4 + BITS)) [[unlikely]] {
            in.fill(in.pos());
            if (in.pos() > total_bits) break;
        }
        const int both = int(in.read(4 + BITS));
        const int cb = both >> BITS;
        int inc = both & escape;
        while (inc == escape && k < total_bands) {
            k += escape;
            if (!in.holds(BITS)) in.fill(in.pos());
            inc = int(in.read(BITS));
        }
        k += inc;
        if (k > total_bands) break;
        sections.codebook[n] = uint8_t(cb);
        sections.end_band[n] = uint8_t(k);
        ++n;
        while (k - group_start >= bands_per_group) group_start += bands_per_group;
        const int r = k - group_start;
        if (r == max_sfb) {
            // The untransmitted bands from max_sfb to the end of the group: a zero section.
            k += bands_per_group - r;
            sections.codebook[n] = 0;
            sections.end_band[n] = uint8_t(k);
            ++n;
        }
    }
    br.pos = in.pos();
    if (k > total_bands || bits_overrun(br)) return 0;
    sections.count = n;
    return (k == total_bands && n <= total_bands) ? n : 0;
}

} // namespace

int read_section_data(bit_reader &br, section_list &sections, int section_bits, int total_bands,
                      int bands_per_group, int max_sfb) {
    sections.count = 0;
    if (bands_per_group <= 0) return 0;
    if (section_bits == 5)
        return read_sections<5>(br, sections, 5, total_bands, bands_per_group, max_sfb);
    if (section_bits == 3)
        return read_sections<3>(br, sections, 3, total_bands, bands_per_group, max_sfb);
    return read_sections<0>(br, sections, section_bits, total_bands, bands_per_group, max_sfb);
}
