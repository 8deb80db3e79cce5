/*
 * Passes PCM from one decoding thread to one consumer through a ring of slots. run() fills them in
 * order and next() lends them out in that order, each until the following call. The mutex guards
 * the counters and flags, while PCM is written and read outside it, because a filled or lent slot
 * is not refilled.
 */
#include "decode_ahead.h"

decode_ahead::decode_ahead(input_plugin &in) : in_(in) {
    for (slot &s : slots_) s.pcm.resize(HT_IN_MAX_CALL_BYTES);
    thread_ = std::thread([this] { run(); });
}

decode_ahead::~decode_ahead() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void decode_ahead::run() {
    int write = 0;
    for (;;) {
        {
            // A slot is free when fewer than all are filled, the one the consumer holds counted.
            std::unique_lock<std::mutex> lock(mutex_);
            // With 7 slots filled and 1 lent, 7 + 1 = 8 makes the thread wait instead of
            // overwriting the lent one.
            changed_.wait(lock, [this] { return stopping_ || filled_ + holding_ < SLOTS; });
            if (stopping_) return;
        }
        slot &s = slots_[write];
        s.bytes = 0;
        const int32_t last = in_.get_wave_image(s.pcm.data(), &s.bytes);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ++filled_;
            if (last != 0) finished_ = true;
        }
        changed_.notify_all();
        if (last != 0) return;
        write = (write + 1) % SLOTS;
    }
}

bool decode_ahead::next(const uint8_t *&data, uint32_t &bytes) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (holding_) {
        holding_ = false;
        changed_.notify_all();
    }
    // Slots filled before the end are still handed out; false comes only when none remain.
    changed_.wait(lock, [this] { return filled_ > 0 || finished_; });
    if (filled_ == 0) return false;
    const slot &s = slots_[read_];
    data = s.pcm.data();
    bytes = s.bytes;
    read_ = (read_ + 1) % SLOTS;
    --filled_;
    holding_ = true;
    return true;
}
