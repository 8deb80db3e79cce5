/*
 * Clears the prediction data, then fills in the optional reset group and the per-band flags from
 * the stream.
 */
#include "syntax/main_prediction_data.h"

#include <cstring>

void clear_main_prediction_data(main_prediction_data &data) {
    std::memset(&data, 0, sizeof data);
}

int read_main_prediction_data(bit_reader &br, int max_sfb, int limit_bands,
                              main_prediction_data &data) {
    clear_main_prediction_data(data);
    // Set before the group check, so a failed read leaves it at 1 too.
    data.present = 1;
    if (read_bits(br, 1)) { // predictor_reset
        const int group = int(read_bits(br, 5));
        // Groups are numbered 1 to 30; 0 and 31 name none.
        if (group < 1 || group > 30) return 0;
        data.reset_group = uint8_t(group);
    }
    int n = max_sfb < limit_bands ? max_sfb : limit_bands;
    if (n > MAIN_PREDICTION_MAX_BANDS) n = MAIN_PREDICTION_MAX_BANDS;
    if (n < 0) n = 0;
    data.band_count = uint8_t(n);
    // Bands from n on take no bits and keep the zero from the clear.
    for (int b = 0; b < n; ++b) data.used[b] = uint8_t(read_bits(br, 1));
    return 1;
}
