// The shape of the frames a stream delivers, decided at open and kept for the stream: how many
// samples each frame has per channel at the output rate, and of the AAC core beneath it. A plain
// AAC stream delivers its core frames as they are; spectral band replication doubles the rate
// and the samples of each frame, parametric stereo makes two channels of one.
#pragma once

#include <cstdint>

// The samples of one core frame per channel (one inverse transform of 1024 spectral lines), and
// the most any frame delivers: a core frame at twice its rate.
constexpr int32_t CORE_FRAME_SAMPLES = 1024;
constexpr int32_t MAX_FRAME_SAMPLES = 2 * CORE_FRAME_SAMPLES;

struct frame_format {
    int32_t samples;         // per channel per frame at the output rate: 1024, or 2048 with SBR
    int32_t core_samples;    // per channel per frame of the core decode: 1024
    int32_t output_rate;     // Hz of the delivered samples
    int32_t core_rate;       // Hz of the core decode
    int32_t output_channels; // of the delivered samples (the host always gets two)
};

// A core-only decode: the frames as the AAC core makes them.
inline frame_format core_frame_format(int32_t core_rate) {
    return {CORE_FRAME_SAMPLES, CORE_FRAME_SAMPLES, core_rate, core_rate, 2};
}
