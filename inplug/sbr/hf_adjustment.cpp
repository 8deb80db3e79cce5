// HF adjustment: per envelope the generated high band's energy is estimated, the gains that
// bring it to the transmitted envelope computed with the noise floor and the added sinusoids,
// held by the limiter and raised by the boost within each limiter band, smoothed over time,
// and applied; the noise floor (from the random-phase table) or the sinusoid is added.
#include "common/cpu_features.h"
#include "sbr/sbr_decoder.h"

#define SBR_LEVEL sbr_plain
#include "sbr/hf_adjustment_body.h"
#undef SBR_LEVEL

#if AACPLUG_WIDE_VECTORS
namespace sbr_avx2 {
void sbr_hf_adjust_at_level(sbr_channel_state &s, const sbr_header &h, const sbr_freq_tables &t,
                            const sbr_channel_data &d, const sbr_levels &levels, bool reset);
} // namespace sbr_avx2
#endif

void sbr_hf_adjust(sbr_channel_state &s, const sbr_header &h, const sbr_freq_tables &t,
                   const sbr_channel_data &d, const sbr_levels &levels, bool reset) {
#if AACPLUG_WIDE_VECTORS
    static const bool wide = cpu_features().chosen >= vector_level::avx2;
    if (wide) return sbr_avx2::sbr_hf_adjust_at_level(s, h, t, d, levels, reset);
#endif
    sbr_plain::sbr_hf_adjust_at_level(s, h, t, d, levels, reset);
}
