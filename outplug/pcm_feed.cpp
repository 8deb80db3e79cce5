#include "outplug/pcm_feed.h"

#include <algorithm>
#include <climits>
#include <cstring>

pcm_feed outplug_feed;

namespace {

// Fewer bytes than one full request are at hand: the rest of the host's buffer joins the carry
// store, where it waits for the next buffer, and the buffer counts as taken.
void settle(pcm_feed &f) {
    if (f.carry_bytes + f.pending_bytes >= PCM_CARRY_CAPACITY) return;
    if (f.pending_bytes > 0) {
        std::memmove(f.carry_buffer, f.carry_buffer + f.carry_first, size_t(f.carry_bytes));
        f.carry_first = 0;
        std::memcpy(f.carry_buffer + f.carry_bytes, f.host_cursor, size_t(f.pending_bytes));
        f.carry_bytes += f.pending_bytes;
        f.bytes_consumed += f.pending_bytes;
        f.host_cursor += f.pending_bytes;
        f.pending_bytes = 0;
    }
    f.buffer_consumed = 1;
}

} // namespace

int32_t MPGE_CALL pcm_input_callback(void *dst, uint32_t len) {
    return pcm_feed_request(outplug_feed, static_cast<uint8_t *>(dst), len);
}

void pcm_feed_clear(pcm_feed &f) {
    f.open = 0;
    f.host_cursor = nullptr;
    f.pending_bytes = 0;
    f.carry_first = 0;
    f.carry_bytes = 0;
    f.buffer_consumed = 0;
    f.bytes_consumed = 0;
    f.bytes_delivered = 0;
    f.frame_bytes = 0;
}

void pcm_feed_start(pcm_feed &f, int32_t frame_bytes) {
    pcm_feed_clear(f);
    f.frame_bytes = frame_bytes;
    f.open = 1;
}

int32_t pcm_feed_request(pcm_feed &f, uint8_t *dst, uint32_t len) {
    // The common request, one sample frame from the host's buffer with more than a carry's
    // worth after it: a copy of constant size and the counts, nothing to settle.
    if (f.carry_bytes == 0 && dst != nullptr &&
        int64_t(f.pending_bytes) - int64_t(len) >= PCM_CARRY_CAPACITY) {
        if (len == 4)
            std::memcpy(dst, f.host_cursor, 4);
        else if (len == 2)
            std::memcpy(dst, f.host_cursor, 2);
        else
            std::memcpy(dst, f.host_cursor, len);
        f.host_cursor += len;
        f.pending_bytes -= int32_t(len);
        f.bytes_consumed += len;
        f.bytes_delivered += len;
        return 0;
    }
    if (f.carry_bytes + f.pending_bytes == 0) return 1;
    if (len == 0) return 0;
    if (dst == nullptr) return 1;
    // A request smaller than the carry takes its front; the rest stays carried.
    uint32_t from_carry = std::min(uint32_t(f.carry_bytes), len);
    std::memcpy(dst, f.carry_buffer + f.carry_first, from_carry);
    f.carry_bytes -= int32_t(from_carry);
    f.carry_first = f.carry_bytes == 0 ? 0 : f.carry_first + int32_t(from_carry);

    uint32_t from_host = std::min(uint32_t(f.pending_bytes), len - from_carry);
    if (from_host > 0) {
        std::memcpy(dst + from_carry, f.host_cursor, from_host);
        f.host_cursor += from_host;
        f.pending_bytes -= int32_t(from_host);
        f.bytes_consumed += from_host;
    }
    uint32_t filled = from_carry + from_host;
    std::memset(dst + filled, 0, len - filled);
    f.bytes_delivered += filled;
    settle(f);
    return 0;
}

int32_t pcm_feed_write(pcm_feed &f, mpge_process_frame_fn process, const void *pcm, int32_t bytes) {
    if (!f.open || process == nullptr || bytes < 0 || (bytes > 0 && pcm == nullptr)) return 0;
    if (bytes == 0) return 1;
    f.host_cursor = static_cast<const uint8_t *>(pcm);
    f.pending_bytes = bytes;
    f.buffer_consumed = 0;
    // A short buffer may end here without running the encoder: 784 carried and 1000 new bytes just
    // make 1784 carried.
    settle(f);

    int32_t result = 1;
    int32_t stalls = 0;
    // With an empty carry and requests of 4608, a write of 10000 bytes is served twice and leaves
    // 784 carried. A following write of 4000 fills one request with 784 + 3824 bytes and leaves
    // 176.
    while (!f.buffer_consumed) {
        int64_t before = f.bytes_delivered;
        if (process() != 0) {
            result = 0;
            break;
        }
        // Only calls in a row count; one that takes input resets the count, as an encoder may need
        // several calls per request.
        stalls = f.bytes_delivered == before ? stalls + 1 : 0;
        if (stalls >= PCM_FEED_STALL_LIMIT) {
            result = 0;
            break;
        }
    }
    // The host's buffer is only valid during this call.
    f.host_cursor = nullptr;
    f.pending_bytes = 0;
    return result;
}

void pcm_feed_drain(pcm_feed &f, mpge_process_frame_fn process) {
    if (!f.open || process == nullptr) return;
    f.host_cursor = nullptr;
    f.pending_bytes = 0;
    int32_t stalls = 0;
    while (stalls < PCM_FEED_STALL_LIMIT) {
        int64_t before = f.bytes_delivered;
        if (process() != 0) break;
        stalls = f.bytes_delivered == before ? stalls + 1 : 0;
    }
    f.carry_first = 0;
    f.carry_bytes = 0;
}

int32_t pcm_feed_position(const pcm_feed &f) {
    // Before the first start frame_bytes is 0, which must not reach the division.
    if (f.frame_bytes <= 0) return 0;
    int64_t frames = f.bytes_consumed / f.frame_bytes;
    return frames > INT32_MAX ? INT32_MAX : int32_t(frames);
}
