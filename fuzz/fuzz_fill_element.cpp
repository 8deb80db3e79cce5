// Any bytes as a run of fill elements, read by the extension payload reader alone: every element
// must end at its count, and every SBR span kept must lie within the bytes and its element.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "syntax/extension_payload.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    bit_reader br;
    bit_reader_init(br, data, size);
    frame_extensions x;
    reset_frame_extensions(x);
    for (int e = 0; e < 64 && !bits_overrun(br); ++e) {
        const uint64_t start = br.pos;
        const int kept = x.sbr_count;
        const int count = read_fill_element(br, x, e % 8, e % 4);
        const uint64_t head = (br.pos - start) - uint64_t(count) * 8; // 4 or 12 bits
        if (count < 0 || count > 269 || (head != 4 && head != 12)) std::abort();
        for (int i = kept; i < x.sbr_count; ++i) {
            const bit_span &s = x.sbr[i].span;
            if (s.data != data || s.first_bit < start + head || s.first_bit + s.bits > br.pos ||
                s.first_bit + s.bits > uint64_t(size) * 8)
                std::abort();
        }
        if (x.drc_count > 0 && (x.drc.num_bands < 1 || x.drc.num_bands > MAX_DRC_BANDS))
            std::abort();
    }
    return 0;
}
