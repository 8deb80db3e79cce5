// The output plug-in's PCM feed: random write sizes from the host and random request sizes from
// a fake encoder; every byte must arrive once, in order, padded only at the end.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "outplug/pcm_feed.h"

namespace {

const uint8_t *script;
size_t script_left;
std::vector<uint8_t> received;
uint64_t real_bytes;

uint32_t next_byte() {
    if (script_left == 0) return 0;
    --script_left;
    return *script++;
}

// Requests of 1 to 4608 bytes: an encoder of this interface asks for at most one MP3 frame of
// two-channel 16-bit input.
int32_t MPGE_CALL fake_process() {
    const uint32_t high = next_byte();
    const uint32_t len = 1 + ((high << 8) | next_byte()) % 4608;
    uint8_t buf[4608];
    if (pcm_input_callback(buf, len) != 0) return 1;
    received.insert(received.end(), buf, buf + len);
    return 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    script = data;
    script_left = size;
    received.clear();
    real_bytes = 0;
    pcm_feed_clear(outplug_feed);
    pcm_feed_start(outplug_feed, 1 + int32_t(next_byte() % 4));
    std::vector<uint8_t> host;
    uint8_t counter = 1;
    for (int writes = 0; writes < 64 && script_left > 0; ++writes) {
        const size_t high = next_byte();
        const size_t n = ((high << 8) | next_byte()) % 20000;
        host.resize(n);
        for (auto &b : host) b = counter++ | 1; // never zero, so padding is recognisable
        real_bytes += n;
        if (pcm_feed_write(outplug_feed, fake_process, host.data(), int32_t(n)) == 0) break;
    }
    pcm_feed_drain(outplug_feed, fake_process);
    // The bytes that arrived are the host's, in order, followed by zero padding only.
    uint8_t expect = 1;
    size_t i = 0;
    for (; i < received.size() && received[i] != 0; ++i, ++expect)
        if (received[i] != (expect | 1)) std::abort();
    if (i != real_bytes) { // every byte of the host arrived
        if (getenv("FEED_DEBUG"))
            fprintf(stderr, "got %zu of %llu, received %zu\n", i, (unsigned long long)real_bytes,
                    received.size());
        std::abort();
    }
    for (; i < received.size(); ++i)
        if (received[i] != 0) std::abort();
    return 0;
}
