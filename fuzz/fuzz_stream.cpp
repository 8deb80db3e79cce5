// Any bytes as an AAC file: open from memory through the file reader, decode every frame.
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
    int16_t frame[2 * MAX_FRAME_SAMPLES];
    // Every frame consumes input or ends the stream; the bound only guards the fuzzer itself.
    for (int i = 0; i < 200000 && decode_frame(*d, frame) > 0; ++i) {
    }
    decoder_close(*d);
    return 0;
}
