/*
 * Reads the pulse fields, then answers 0 if the start band is not below long_bands.
 */
#include "syntax/tool_data.h"

int read_pulse_data(bit_reader &br, pulse_info &pulses, int long_bands) {
    pulses.number_pulse = int32_t(read_bits(br, 2));
    pulses.pulse_start_sfb = int32_t(read_bits(br, 6));
    // The field is one less than the pulses sent: 3 means four.
    for (int i = 0; i <= pulses.number_pulse; ++i) {
        pulses.pulse_offset[i] = int32_t(read_bits(br, 5));
        pulses.pulse_amp[i] = int32_t(read_bits(br, 4));
    }
    return pulses.pulse_start_sfb < long_bands ? 1 : 0;
}
