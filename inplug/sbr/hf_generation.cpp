// HF generation: the low band's QMF slots patched up to the SBR range, each source band whitened
// by a second-order linear predictor (covariance method over the frame's low-band slots) scaled
// by the chirp factor of its noise band, which follows bs_invf_mode with smoothing over time.
#include "common/cpu_features.h"
#include "sbr/sbr_decoder.h"

#define SBR_LEVEL sbr_plain
#include "sbr/hf_generation_body.h"
#undef SBR_LEVEL

#if AACPLUG_WIDE_VECTORS
namespace sbr_avx2 {
void sbr_hf_generate_at_level(sbr_channel_state &s, const sbr_freq_tables &t,
                              const sbr_channel_data &d, bool reset);
} // namespace sbr_avx2
#endif

void sbr_hf_generate(sbr_channel_state &s, const sbr_freq_tables &t, const sbr_channel_data &d,
                     bool reset) {
#if AACPLUG_WIDE_VECTORS
    static const bool wide = cpu_features().chosen >= vector_level::avx2;
    if (wide) return sbr_avx2::sbr_hf_generate_at_level(s, t, d, reset);
#endif
    sbr_plain::sbr_hf_generate_at_level(s, t, d, reset);
}
