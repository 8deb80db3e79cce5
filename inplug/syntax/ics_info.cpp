#include "audio_config.h"
#include "syntax/main_prediction_data.h"
#include "syntax/side_info.h"
#include "syntax/tool_data.h"
#include "tools/main_prediction_tables.h"

int read_ics_info(bit_reader &br, const band_layouts &layouts, int object_type, side_info &side,
                  ltp_side_data &ltp_first, ltp_side_data *ltp_second) {
    read_bits(br, 1); // ics_reserved_bit
    side.window_sequence = uint8_t(read_bits(br, 2));
    side.window_shape[0] = uint8_t(read_bits(br, 1));
    const window_info &info = window_info_for(layouts, side.window_sequence);
    if (info.is_long) {
        side.max_sfb = uint8_t(read_bits(br, 6));
        if (side.max_sfb > info.bands_per_window[0]) return 0;
        side.window_groups[0] = 1;
        ltp_first.ltp_data_present = 0;
        if (ltp_second) ltp_second->ltp_data_present = 0;
        clear_main_prediction_data(side.prediction);
        // predictor_data_present. The Main object type follows it with its prediction data, which
        // serves both channels of a common-window pair; the others with one ltp_data_present flag
        // per channel of the element.
        if (object_type == OBJECT_MAIN) {
            if (read_bits(br, 1) &&
                !read_main_prediction_data(br, side.max_sfb,
                                           main_prediction_band_limit(layouts.sampling_index),
                                           side.prediction))
                return 0;
        } else if (read_bits(br, 1)) {
            ltp_first.ltp_data_present = int32_t(read_bits(br, 1));
            if (ltp_first.ltp_data_present) read_ltp_data(br, side.max_sfb, ltp_first);
            if (ltp_second) {
                ltp_second->ltp_data_present = int32_t(read_bits(br, 1));
                if (ltp_second->ltp_data_present) read_ltp_data(br, side.max_sfb, *ltp_second);
            }
        }
    } else {
        side.max_sfb = uint8_t(read_bits(br, 4));
        if (side.max_sfb > info.bands_per_window[0]) return 0;
        read_window_grouping(br, info, side.window_groups);
        clear_main_prediction_data(side.prediction);
        ltp_first.ltp_data_present = 0;
        if (ltp_second) ltp_second->ltp_data_present = 0;
    }
    return 1;
}

void read_window_grouping(bit_reader &br, const window_info &info, uint8_t *window_groups) {
    uint32_t bits = read_bits(br, 7); // scale_factor_grouping, window 1 first
    int n = 0;
    for (int i = 1; i < 8; ++i)
        if (((bits >> (7 - i)) & 1) == 0) window_groups[n++] = uint8_t(i);
    window_groups[n] = uint8_t(info.num_windows);
}
