#include "syntax/side_info.h"

int read_section_data(bit_reader &br, section_list &sections, int section_bits, int total_bands,
                      int bands_per_group, int max_sfb) {
    const int escape = (1 << section_bits) - 1;
    int k = 0;
    int n = 0;
    sections.count = 0;
    if (bands_per_group <= 0) return 0;
    // Every section covers at least one band, so at most total_bands pairs fit; the list holds
    // 130 and a layout has at most 120 bands.
    while (k < total_bands && n < total_bands) {
        int cb = int(read_bits(br, 4));
        int inc = int(read_bits(br, section_bits));
        while (inc == escape && k < total_bands) {
            k += escape;
            inc = int(read_bits(br, section_bits));
        }
        k += inc;
        if (k > total_bands) return 0;
        sections.codebook[n] = uint8_t(cb);
        sections.end_band[n] = uint8_t(k);
        ++n;
        int r = k % bands_per_group;
        if (r == max_sfb) {
            // The untransmitted bands from max_sfb to the end of the group: a zero section.
            k += bands_per_group - r;
            sections.codebook[n] = 0;
            sections.end_band[n] = uint8_t(k);
            ++n;
        }
        if (bits_overrun(br)) return 0;
    }
    sections.count = n;
    return (k == total_bands && n <= total_bands) ? n : 0;
}
