// Any bytes as a single channel or channel pair element at any sampling rate.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "syntax/channel_element.h"
#include "syntax/spectral_data.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static channel_state *ch = new channel_state{};
    static band_layouts layouts;
    static bool once = [] {
        init_spectral_tables();
        return std::freopen("/dev/null", "w", stdout) != nullptr;
    }();
    (void)once;
    if (size < 2) return 0;
    build_window_info(layouts, data[0] % 12);
    channel_config cc;
    reset_channel_config(cc);
    start_frame_map(cc);
    bit_reader br;
    bit_reader_init(br, data + 2, size - 2);
    // A few elements in a row, as in a raw data block.
    for (int i = 0; i < 3 && !bits_overrun(br); ++i)
        if (parse_channel_element(br, (data[1] >> i) & 1, cc, *ch, layouts) < 0) break;
    return 0;
}
