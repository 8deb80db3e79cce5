/*
 * Picks silence, pass-through or mixing for a frame, testing in the same order for float and
 * 16-bit output. The channel count comes first, so an empty plan never indexes time_out.
 */
#include "output/channel_output.h"

#include <cstring>

#include "pcm_convert.h"

output_pair channels_to_output(const float *const *time_out, const mixdown_plan &plan,
                               output_mix &mix, int samples) {
    if (plan.channels == 0) return {nullptr, nullptr};
    // These pointers refer to the caller's channel buffers, so they hold only until those are
    // overwritten.
    if (is_pass_through(plan)) return {time_out[plan.pass_left], time_out[plan.pass_right]};
    mix_down(plan, time_out, mix.left, mix.right, samples);
    return {mix.left, mix.right};
}

void channels_to_pcm(const float *const *time_out, const mixdown_plan &plan, int16_t *frame,
                     int samples) {
    if (plan.channels == 0)
        std::memset(frame, 0, 2 * size_t(samples) * sizeof(int16_t));
    else if (is_pass_through(plan))
        pcm_interleave_stereo(time_out[plan.pass_left], time_out[plan.pass_right], frame, samples);
    else
        mix_down_pcm(plan, time_out, frame, samples);
}
