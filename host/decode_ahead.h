// The input plug-in's PCM, decoded on a thread of its own a few calls ahead of the consumer, so
// that decoding and encoding overlap. Only that thread calls the plug-in while the object lives.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "plugins.h"

class decode_ahead {
  public:
    // Starts decoding the stream `in` has open.
    explicit decode_ahead(input_plugin &in);
    // Stops the decoding (if it still runs) and waits for its thread.
    ~decode_ahead();
    decode_ahead(const decode_ahead &) = delete;
    decode_ahead &operator=(const decode_ahead &) = delete;

    // The next call's PCM (bytes may be 0); false once every call has been handed out. The data
    // stays valid until the next call of next().
    bool next(const uint8_t *&data, uint32_t &bytes);

  private:
    static constexpr int SLOTS = 8;
    struct slot {
        std::vector<uint8_t> pcm;
        uint32_t bytes = 0;
    };

    void run();

    input_plugin &in_;
    slot slots_[SLOTS];
    std::mutex mutex_;
    std::condition_variable changed_;
    int filled_ = 0;       // slots decoded and not yet handed back
    int read_ = 0;         // next slot to hand out
    bool holding_ = false; // the consumer holds slot read_ - 1
    bool finished_ = false;
    bool stopping_ = false;
    std::thread thread_;
};
