// Any bytes as a few single channel or channel pair elements at any sampling rate and object type
// (Main's prediction data or long-term prediction's ltp_data in ics_info), read by the syntax
// readers alone into two channels' buffers.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "audio_config.h"
#include "syntax/channel_element.h"
#include "syntax/spectral_data.h"

namespace {

struct fuzz_channel {
    side_info side;
    uint8_t sfb_codebook[128];
    int16_t scale_factors[128];
    float spectral_coefs[1024];
    tns_info tns;
    ltp_side_data ltp;
    uint32_t codebooks_read;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static fuzz_channel *ch = new fuzz_channel[2]{};
    static band_layouts layouts;
    static bool once = [] {
        init_spectral_tables();
        return std::freopen("/dev/null", "w", stdout) != nullptr;
    }();
    (void)once;
    if (size < 2) return 0;
    build_window_info(layouts, data[0] % 12);
    const int object_type = OBJECT_MAIN + (data[0] / 12) % 4; // Main, LC, SSR, LTP
    bit_reader br;
    bit_reader_init(br, data + 2, size - 2);
    // A few elements in a row, as in a raw data block.
    for (int i = 0; i < 3 && !bits_overrun(br); ++i) {
        element_header h;
        if (read_element_header(br, (data[1] >> i) & 1, h) < 0) break;
        channel_target targets[2];
        for (int c = 0; c < 2; ++c) {
            // A common-window pair shares the first channel's side information.
            side_info *side = c == 1 && h.common_window ? &ch[0].side : &ch[c].side;
            targets[c] = {
                side,       ch[c].sfb_codebook, ch[c].scale_factors,  ch[c].spectral_coefs,
                &ch[c].tns, &ch[c].ltp,         &ch[c].codebooks_read};
        }
        if (read_channel_element(br, h, targets, layouts, object_type) < 0) break;
    }
    return 0;
}
