// The output plug-in's PCM feed: random write sizes from the host and random request sizes from
// a fake encoder; every byte must arrive once, in order, padded only at the end.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "outplug/pcm_feed.h"

namespace {

constexpr size_t MAX_WRITE = 20000;
constexpr uint32_t MAX_REQUEST = 4608;

// The host's bytes: byte k of the stream is ((k + 1) mod 256) | 1, never zero, so padding is
// recognisable. A write of n bytes at stream offset o is pattern + o % 256.
struct host_pattern {
    uint8_t bytes[MAX_WRITE + 256];
    host_pattern() {
        for (size_t k = 0; k < sizeof bytes; ++k) bytes[k] = uint8_t((k + 1) & 0xFF) | 1;
    }
};
const host_pattern pattern;
const uint8_t zeros[MAX_REQUEST] = {};

const uint8_t *script;
size_t script_left;
uint64_t real_bytes;     // bytes the host wrote
uint64_t received_bytes; // host bytes the encoder received, checked in order
bool padded;             // the encoder has received padding: no host byte may follow

uint32_t next_byte() {
    if (script_left == 0) return 0;
    --script_left;
    return *script++;
}

// Requests of 1 to 4608 bytes: an encoder of this interface asks for at most one MP3 frame of
// two-channel 16-bit input. Once the script is spent, requests are whole frames.
int32_t MPGE_CALL fake_process() {
    uint32_t len = MAX_REQUEST;
    if (script_left >= 2) {
        const uint32_t high = next_byte();
        len = 1 + ((high << 8) | next_byte()) % MAX_REQUEST;
    }
    uint8_t buf[MAX_REQUEST];
    if (pcm_input_callback(buf, len) != 0) return 1;
    const void *zero = std::memchr(buf, 0, len);
    const size_t real = zero ? size_t(static_cast<const uint8_t *>(zero) - buf) : len;
    if (real > 0 && padded) std::abort(); // host bytes after padding
    if (std::memcmp(buf, pattern.bytes + received_bytes % 256, real) != 0) std::abort();
    if (std::memcmp(buf + real, zeros, len - real) != 0) std::abort();
    received_bytes += real;
    if (real < len) padded = true;
    return 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    script = data;
    script_left = size;
    real_bytes = 0;
    received_bytes = 0;
    padded = false;
    pcm_feed_clear(outplug_feed);
    pcm_feed_start(outplug_feed, 1 + int32_t(next_byte() % 4));
    for (int writes = 0; writes < 64 && script_left > 0; ++writes) {
        const size_t high = next_byte();
        const size_t n = ((high << 8) | next_byte()) % MAX_WRITE;
        const uint8_t *host = pattern.bytes + real_bytes % 256;
        real_bytes += n;
        if (pcm_feed_write(outplug_feed, fake_process, host, int32_t(n)) == 0) break;
    }
    pcm_feed_drain(outplug_feed, fake_process);
    if (received_bytes != real_bytes) { // every byte of the host arrived
        if (getenv("FEED_DEBUG"))
            fprintf(stderr, "got %llu of %llu\n", (unsigned long long)received_bytes,
                    (unsigned long long)real_bytes);
        std::abort();
    }
    return 0;
}
