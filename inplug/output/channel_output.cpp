#include "output/channel_output.h"

output_pair channels_to_output(const float *const *time_out, const mixdown_plan &plan,
                               output_mix &mix) {
    if (plan.channels == 0) return {nullptr, nullptr};
    if (is_pass_through(plan)) return {time_out[plan.pass_left], time_out[plan.pass_right]};
    mix_down(plan, time_out, mix.left, mix.right);
    return {mix.left, mix.right};
}
