#include "output/channel_output.h"

output_pair channels_to_output(const float *const *time_out, const channel_config &layout,
                               output_mix &mix) {
    (void)mix; // for the layouts that need a mix-down
    output_pair out{nullptr, nullptr};
    for (int s = 0; s < layout.channel_count; ++s) {
        switch (layout.slots[s].position) {
        case speaker::front_centre:
            if (!out.left) out.left = time_out[s];
            if (!out.right) out.right = time_out[s];
            break;
        case speaker::front_left:
            out.left = time_out[s];
            break;
        case speaker::front_right:
            out.right = time_out[s];
            break;
        default:
            break;
        }
    }
    // A layout with one side only is heard on both.
    if (!out.left) out.left = out.right;
    if (!out.right) out.right = out.left;
    return out;
}
