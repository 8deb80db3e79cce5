// Any bytes as an MP4 file: the box tree, the track's configuration and its sample tables or
// fragments, walked to the end from memory; every access unit must lie inside the input. The
// first bytes are also read as an AudioSpecificConfig on their own, and the file's chapters come
// out in order and inside the track.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "transport/mp4_chapters.h"
#include "transport/mp4_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static mp4_reader *r = new mp4_reader{};
    static asc_config *cfg = new asc_config{};
    read_audio_specific_config(data, size < 64 ? size : 64, *cfg, nullptr, 0);

    memory_bytes m{data, size};
    const byte_source src = memory_byte_source(m);
    if (mp4_open(*r, src) != mp4_open_result::ok) return 0;
    if (r->gapless.skip + r->gapless.length > mp4_decoded_samples(r->total_samples)) std::abort();
    static in_chapter_list *chapters = new in_chapter_list{};
    mp4_read_chapters(*r, core_frame_format(int32_t(r->config.sample_rate)), *chapters);
    for (uint32_t i = 0; i < chapters->count; ++i) {
        const in_chapter &c = chapters->chapters[i];
        if (c.title[0] == '\0' || (i > 0 && c.start <= chapters->chapters[i - 1].start) ||
            c.start > chapters->length)
            std::abort();
    }
    mp4_sample s;
    // The walk always ends; the bound only keeps single inputs quick.
    for (uint32_t i = 0; i < (1u << 20) && mp4_next_sample(*r, s); ++i) {
        if (s.offset > size || s.size > size - s.offset) std::abort();
        volatile uint8_t touch = s.size ? data[s.offset + s.size - 1] : 0;
        (void)touch;
    }
    return 0;
}
