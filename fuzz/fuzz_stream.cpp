// Any bytes as an AAC file: open from memory through the file reader, ask for the report a host
// gets (the stream's facts), decode every frame.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>

#include "decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static decoder *d = new decoder{};
    static bool quiet = std::freopen("/dev/null", "w", stdout) != nullptr;
    (void)quiet;
    if (decoder_open_memory(*d, data, size) != open_result::ok) return 0;
    // What a host is told: the walk over an ADTS stream's headers among it.
    in_stream_report report = d->report;
    complete_stream_facts(*d, report);
    int16_t frame[2 * MAX_FRAME_SAMPLES]; // a frame at twice the core rate
    // Every frame consumes input or ends the stream; the bound only guards the fuzzer itself.
    for (int i = 0; i < 200000 && decode_frame(*d, frame) > 0; ++i) {
    }
    decoder_close(*d);
    return 0;
}
