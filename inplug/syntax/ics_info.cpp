#include "audio_config.h"
#include "syntax/main_prediction_data.h"
#include "syntax/side_info.h"
#include "syntax/tool_data.h"
#include "syntax/tool_records.h"

namespace {

// The group ends from scale_factor_grouping (window 1's bit first, in bit 6): a clear bit ends a
// group before its window. Without a branch per window: each window's end is stored, and kept
// when its bit is clear.
void window_groups_from_bits(uint32_t bits, int num_windows, uint8_t *window_groups) {
    int n = 0;
    for (int i = 1; i < 8; ++i) {
        window_groups[n] = uint8_t(i);
        n += int(((bits >> (7 - i)) & 1) ^ 1);
    }
    window_groups[n] = uint8_t(num_windows);
}

} // namespace

int read_ics_info(bit_reader &br, const band_layouts &layouts, int object_type, side_info &side,
                  ltp_side_data &ltp_first, ltp_side_data *ltp_second) {
    // The fixed fields in one read: ics_reserved_bit, window_sequence, window_shape, then max_sfb
    // and predictor_data_present (long) or max_sfb and scale_factor_grouping (eight short).
    const uint32_t head = peek_bits(br, 15);
    side.window_sequence = uint8_t((head >> 12) & 3);
    side.window_shape[0] = uint8_t((head >> 11) & 1);
    const window_info &info = window_info_for(layouts, side.window_sequence);
    if (info.is_long) {
        side.max_sfb = uint8_t((head >> 5) & 63);
        // A failing field leaves the reader just past it, as a read field by field does.
        skip_bits(br, 10);
        if (side.max_sfb > info.bands_per_window[0]) return 0;
        skip_bits(br, 1);
        side.window_groups[0] = 1;
        ltp_first.ltp_data_present = 0;
        if (ltp_second) ltp_second->ltp_data_present = 0;
        clear_main_prediction_data(side.prediction);
        // predictor_data_present. The Main object type follows it with its prediction data, which
        // serves both channels of a common-window pair; the others with one ltp_data_present flag
        // per channel of the element.
        if (((head >> 4) & 1) == 0) return 1;
        if (object_type == OBJECT_MAIN) {
            if (!read_main_prediction_data(br, side.max_sfb,
                                           main_prediction_band_limit(layouts.sampling_index),
                                           side.prediction))
                return 0;
        } else {
            ltp_first.ltp_data_present = int32_t(read_bits(br, 1));
            if (ltp_first.ltp_data_present) read_ltp_data(br, side.max_sfb, ltp_first);
            if (ltp_second) {
                ltp_second->ltp_data_present = int32_t(read_bits(br, 1));
                if (ltp_second->ltp_data_present) read_ltp_data(br, side.max_sfb, *ltp_second);
            }
        }
    } else {
        side.max_sfb = uint8_t((head >> 7) & 15);
        skip_bits(br, 8);
        if (side.max_sfb > info.bands_per_window[0]) return 0;
        skip_bits(br, 7);
        window_groups_from_bits(head & 127, info.num_windows, side.window_groups);
        clear_main_prediction_data(side.prediction);
        ltp_first.ltp_data_present = 0;
        if (ltp_second) ltp_second->ltp_data_present = 0;
    }
    return 1;
}

void read_window_grouping(bit_reader &br, const window_info &info, uint8_t *window_groups) {
    window_groups_from_bits(read_bits(br, 7), info.num_windows, window_groups);
}
