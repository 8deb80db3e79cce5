#include "syntax/channel_element.h"

#include <cstdio>
#include <cstring>

#include "syntax/side_info.h"
#include "syntax/spectral_data.h"
#include "syntax/tool_data.h"

namespace {

int unsupported(const char *message) {
    std::fputs(message, stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
    return 0;
}

} // namespace

int read_channel_stream(bit_reader &br, int common_window, int slot, int info_index,
                        channel_state &ch, const band_layouts &layouts) {
    slot_buffers &buf = ch.slot[slot];
    side_info &side = ch.side[info_index];

    const int global_gain = int(read_bits(br, 8));
    if (!common_window && !read_ics_info(br, layouts, side, buf.ltp_frame, nullptr)) return 0;

    window_info info = window_info_for(layouts, side.window_sequence);
    const int groups = count_window_groups(info, side.window_groups);
    const int total = side.max_sfb ? info.bands_per_window[0] * groups : 0;

    section_list sections;
    const int count = read_section_data(br, sections, info.section_bits[0], total,
                                        info.bands_per_window[0], side.max_sfb);
    if (count == 0 && side.max_sfb > 0) return 0;
    if (count == 0) {
        std::memset(buf.sfb_codebook, 0, sizeof buf.sfb_codebook);
        sections.count = 0;
    } else {
        int b = 0;
        for (int i = 0; i < count; ++i)
            for (; b < sections.end_band[i]; ++b) buf.sfb_codebook[b] = sections.codebook[i];
    }
    compute_group_layout(info, side.window_groups);
    if (!read_scale_factors(br, info, sections, global_gain, buf.scale_factors)) return 0;

    pulse_info pulses;
    pulses.pulse_data_present = int32_t(read_bits(br, 1));
    if (pulses.pulse_data_present) {
        if (!info.is_long) return unsupported("Pulse data not allowed for short blocks");
        if (!read_pulse_data(br, pulses, layouts.long_info.bands_per_window[0])) return 0;
    }
    if (read_bits(br, 1)) // tns_data_present
        read_tns_data(br, info, buf.tns);
    else
        clear_tns_data(info, buf.tns);
    if (read_bits(br, 1)) // gain_control_data_present
        return unsupported("Gain control not implemented");

    return decode_spectral_data(br, info, sections, buf.scale_factors, pulses,
                                layouts.long_info.band_tops[0],
                                layouts.long_info.bands_per_window[0], buf.spectral_coefs);
}

int parse_channel_element(bit_reader &br, int element_id, channel_config &cc, channel_state &ch,
                          const band_layouts &layouts) {
    const int tag = int(read_bits(br, 4));
    int common_window = 0;
    if (element_id == ELEMENT_CPE)
        common_window = int(read_bits(br, 1));
    else if (element_id != ELEMENT_SCE)
        return -1;

    const int first = map_channel_element(cc, element_id, tag, common_window);
    if (first < 0) return -1;
    const int last = element_id == ELEMENT_CPE ? cc.slots[first].partner : first;
    const int info_index = cc.slots[first].info_index;

    if (element_id == ELEMENT_SCE) {
        ch.side[info_index].ms_mask_present = 0;
    } else if (!common_window) {
        ch.side[info_index].ms_mask_present = 0;
        ch.side[cc.slots[last].info_index].ms_mask_present = 0;
    } else {
        side_info &side = ch.side[info_index];
        // The second channel's ltp_data is read to stay in step with the stream, but the second
        // channel of a common-window pair is not predicted.
        if (!read_ics_info(br, layouts, side, ch.slot[first].ltp_frame, &ch.slot[last].ltp_frame))
            return -1;
        ch.slot[last].ltp_frame.ltp_data_present = 0;
        side.ms_mask_present =
            uint8_t(read_ms_mask(br, window_info_for(layouts, side.window_sequence),
                                 side.window_groups, side.max_sfb, side.ms_used));
    }

    for (int slot = first;; slot = last) {
        // The spectral data reader writes every coefficient of the channel, zeros included.
        if (!read_channel_stream(br, common_window, slot, cc.slots[slot].info_index, ch, layouts))
            return -1;
        if (slot == last) break;
    }
    return 0;
}
