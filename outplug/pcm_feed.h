// The PCM feed between the host's buffers and the encoder: the input callback the encoder pulls
// from, the carry store that keeps each buffer's tail until the next one, and the processFrame
// loops of a write and of the final flush.
#pragma once

#include "encoder/mpge.h"

#include <cstdint>

// One request of two-channel 16-bit PCM: 1152 sample frames. The carry store holds fewer bytes
// than this, and a write runs the encoder only while at least this much is at hand, so no
// request of up to this size is ever padded before the flush at the end of the stream.
constexpr int32_t PCM_CARRY_CAPACITY = 4608;

// processFrame calls in a row that take no input before a write or the flush gives up on the
// encoder (it would otherwise loop forever).
constexpr int32_t PCM_FEED_STALL_LIMIT = 16;

struct pcm_feed {
    int32_t open;               // a stream is open: writes and the flush are accepted
    const uint8_t *host_cursor; // next unread byte of the host's buffer (only inside a write)
    int32_t pending_bytes;      // bytes of the host's buffer not yet taken
    uint8_t carry_buffer[PCM_CARRY_CAPACITY];
    int32_t carry_first;     // the carried bytes start here: small requests take them in turn
    int32_t carry_bytes;     // 0 to PCM_CARRY_CAPACITY - 1
    int32_t buffer_consumed; // the host's buffer has been taken completely
    int64_t bytes_consumed;  // bytes taken from the host's buffers, carried ones included
    int64_t bytes_delivered; // bytes of PCM handed to the encoder (padding excluded)
    int32_t frame_bytes;     // bytes per sample frame
};

// The feed the encoder's input callback serves; the callback has no context argument.
extern pcm_feed outplug_feed;

// The input function given to the encoder: serves outplug_feed.
int32_t MPGE_CALL pcm_input_callback(void *dst, uint32_t len);

// Empties the feed and closes it; the position reads 0.
void pcm_feed_clear(pcm_feed &f);
// Opens the feed for a stream of frame_bytes bytes per sample frame.
void pcm_feed_start(pcm_feed &f, int32_t frame_bytes);

// Serves one request: the carried bytes first, then the host's buffer, padding with zeros only
// when both together hold less than len. Answers 0, or 1 (dst untouched) when nothing is left.
int32_t pcm_feed_request(pcm_feed &f, uint8_t *dst, uint32_t len);

// Lends the host's buffer to the encoder and runs process until it is taken (the tail into the
// carry store). Answers 1, or 0 when the feed is not open, the arguments are invalid, or the
// encoder answers non-zero or stops taking input before the buffer is taken; the host's bytes
// not taken then are dropped. A write of 0 bytes answers 1 at once.
int32_t pcm_feed_write(pcm_feed &f, mpge_process_frame_fn process, const void *pcm, int32_t bytes);

// Runs process until it answers non-zero, so that the encoder takes the carried bytes (padded to
// a full request) and then finds the input at its end.
void pcm_feed_drain(pcm_feed &f, mpge_process_frame_fn process);

// Sample frames taken from the host so far.
int32_t pcm_feed_position(const pcm_feed &f);
