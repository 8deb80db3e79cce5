/*
 * Reads the fixed fields first, since they give the number of program configurations and decide
 * whether a 20-bit fullness precedes each one.
 */
#include "transport/adif.h"

void adif_read_header(bit_reader &br, adif_header &h, audio_config &config) {
    read_adif_fixed(br, h);
    config.bit_rate = h.bitrate;
    config.program_count = h.num_program_config_elements + 1;
    for (int i = 0; i < config.program_count; ++i) {
        program_config &pce = config.programs[i];
        pce.buffer_fullness = h.bitstream_type == 0 ? int32_t(read_bits(br, 20)) : 0;
        pce.tag = read_program_config(br, pce);
    }
}
