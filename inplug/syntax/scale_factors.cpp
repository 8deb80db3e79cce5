#include <cstring>

#include "syntax/huffman.h"
#include "syntax/side_info.h"

int read_scale_factors(bit_reader &br, const window_info &info, const section_list &sections,
                       int global_gain, int16_t *scale_factors) {
    uint8_t band_cb[128];
    int b = 0;
    for (int i = 0; i < sections.count; ++i) {
        int end = sections.end_band[i] < 128 ? sections.end_band[i] : 128;
        for (; b < end; ++b) band_cb[b] = sections.codebook[i];
    }
    for (; b < 128; ++b) band_cb[b] = 0;
    std::memset(scale_factors, 0, 128 * sizeof(int16_t));

    int s = global_gain;
    int p = global_gain - 90;
    int is_pos = 0;
    bool first_noise = true;
    const int bands = info.bands_per_window[0];
    int row = 0; // first window of the current group
    int band_number = 0;
    for (int g = 0; g < info.num_groups; ++g) {
        int16_t *out = scale_factors + row * bands;
        for (int sfb = 0; sfb < bands; ++sfb, ++band_number) {
            switch (band_cb[band_number]) {
            case ZERO_HCB:
                break;
            case RESERVED_HCB:
                return 0;
            case NOISE_HCB:
                if (first_noise) {
                    p += int(read_bits(br, 9)) - 256;
                    first_noise = false;
                } else {
                    p += decode_scale_factor_delta(br);
                }
                out[sfb] = int16_t(p);
                break;
            case INTENSITY_HCB:
            case INTENSITY_HCB2:
                is_pos += decode_scale_factor_delta(br);
                out[sfb] = int16_t(is_pos);
                break;
            default:
                s += decode_scale_factor_delta(br);
                if (s < 0 || s > 255) return 0;
                out[sfb] = int16_t(s);
                break;
            }
        }
        // Every window of a group carries a copy of the group's row.
        for (int w = 1; w < info.group_lengths[g]; ++w)
            std::memcpy(out + w * bands, out, size_t(bands) * sizeof(int16_t));
        row += info.group_lengths[g];
    }
    return 1;
}
