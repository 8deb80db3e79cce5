/*
 * Forms the left and right outputs as weighted sums of decoded channels, either as floats or
 * directly as interleaved 16-bit pairs. The plan gives each output a list of terms, a channel
 * index with its weight, and a pass-through plan skips the sums altogether. The 16-bit mix exists
 * in a plain form and, where the build allows, SSE2 and AVX2 forms; these add the terms in the
 * same order as the plain one and hand any block containing a NaN to the plain conversion. A table
 * of the forms serves mix_down_pcm and mix_down_pcm_at.
 */
#include "output/mixdown.h"

#include <cstring>

#include "pcm_convert.h"

namespace {

// The output is declared __restrict, so it must not overlap any channel read here.
void mix_one_output(int terms, const uint8_t *channel, const float *term_weight,
                    const float *const *channels, float *__restrict out, int samples) {
    if (terms == 0) {
        std::memset(out, 0, size_t(samples) * sizeof(float));
        return;
    }
    // Channel after channel over the whole frame: each pass is a plain vector loop, and the
    // additions come in the order of the plain form.
    {
        // The first term is stored rather than added, so the output needs no clearing. Weights 1.0
        // and 0.5 on samples 0.4 and 0.2 leave 0.4 after this pass and 0.5 after the next.
        const float *__restrict in = channels[channel[0]];
        const float w = term_weight[0];
        for (int i = 0; i < samples; ++i) out[i] = w * in[i];
    }
    for (int t = 1; t < terms; ++t) {
        const float *__restrict in = channels[channel[t]];
        const float w = term_weight[t];
        for (int i = 0; i < samples; ++i) out[i] += w * in[i];
    }
}

} // namespace

void mix_down(const mixdown_plan &plan, const float *const *channels, float *left, float *right,
              int samples) {
    if (is_pass_through(plan)) {
        const float *l = channels[plan.pass_left], *r = channels[plan.pass_right];
        // A channel already in its place is not copied, and memmove allows the buffers to overlap.
        if (left != l) std::memmove(left, l, size_t(samples) * sizeof(float));
        if (right != r) std::memmove(right, r, size_t(samples) * sizeof(float));
        return;
    }
    mix_one_output(plan.left_terms, plan.left_channel, plan.left_term_weight, channels, left,
                   samples);
    mix_one_output(plan.right_terms, plan.right_channel, plan.right_term_weight, channels, right,
                   samples);
}

// Works sample by sample through the per-channel weights of all the plan's channels, where
// mix_down walks the term lists.
void mix_down_plain(const mixdown_plan &plan, const float *const *channels, float *left,
                    float *right, int samples) {
    for (int i = 0; i < samples; ++i) {
        float l = 0.0f, r = 0.0f;
        for (int c = 0; c < plan.channels; ++c) {
            l += plan.left_weight[c] * channels[c][i];
            r += plan.right_weight[c] * channels[c][i];
        }
        left[i] = l;
        right[i] = r;
    }
}

namespace {

void mix_down_pcm_plain(const mixdown_plan &plan, const float *const *channels, int16_t *out,
                        int samples) {
    // The stack buffers limit samples to MIXDOWN_SAMPLES.
    float left[MIXDOWN_SAMPLES], right[MIXDOWN_SAMPLES];
    mix_down(plan, channels, left, right, samples);
    pcm_interleave_stereo_plain(left, right, out, samples);
}

// One output's terms as the kernel walks them.
struct mix_terms {
    int count;
    const float *in[MAX_SOURCE_CHANNELS];
    float weight[MAX_SOURCE_CHANNELS];
};

// One output's terms with their source channels' lines.
mix_terms output_terms(int count, const uint8_t *channel, const float *weight,
                       const float *const *channels) {
    // Entries from count onward stay null with weight zero, so the kernels must not read past
    // count.
    mix_terms t{count, {}, {}};
    for (int k = 0; k < t.count; ++k) {
        // Looking the channel up once here spares the kernels the index step for every block.
        t.in[k] = channels[channel[k]];
        t.weight[k] = weight[k];
    }
    return t;
}

mix_terms left_terms(const mixdown_plan &plan, const float *const *channels) {
    return output_terms(plan.left_terms, plan.left_channel, plan.left_term_weight, channels);
}

mix_terms right_terms(const mixdown_plan &plan, const float *const *channels) {
    return output_terms(plan.right_terms, plan.right_channel, plan.right_term_weight, channels);
}

#if AACPLUG_SSE2
// The sum of mix_one_output at four samples from i: the first term times its weight, then the
// others added in order (an output without terms is silence).
inline __m128 mix4(const mix_terms &t, int i) {
    // Must come before the first load, as in[0] is null for an output without terms.
    if (t.count == 0) return _mm_setzero_ps();
    __m128 sum = _mm_mul_ps(_mm_set1_ps(t.weight[0]), _mm_loadu_ps(t.in[0] + i));
    for (int k = 1; k < t.count; ++k)
        sum = _mm_add_ps(sum, _mm_mul_ps(_mm_set1_ps(t.weight[k]), _mm_loadu_ps(t.in[k] + i)));
    return sum;
}

// Handles whole blocks of four, so samples must be a multiple of four: a count of 6 would read and
// write 8.
void mix_down_pcm_sse2(const mixdown_plan &plan, const float *const *channels, int16_t *out,
                       int samples) {
    if (is_pass_through(plan)) {
        pcm_interleave_stereo_sse2(channels[plan.pass_left], channels[plan.pass_right], out,
                                   samples);
        return;
    }
    const mix_terms l = left_terms(plan, channels), r = right_terms(plan, channels);
    for (int i = 0; i < samples; i += 4) {
        const __m128 lf = mix4(l, i), rf = mix4(r, i);
        // A value compares unordered with itself only when it is a NaN, so one NaN among the eight
        // values sends all four pairs to the plain conversion.
        if (_mm_movemask_ps(_mm_or_ps(_mm_cmpunord_ps(lf, lf), _mm_cmpunord_ps(rf, rf)))) {
            // A NaN: its sign decides, as in the plain rule.
            float lv[4], rv[4];
            _mm_storeu_ps(lv, lf);
            _mm_storeu_ps(rv, rf);
            pcm_interleave_stereo_plain(lv, rv, out + 2 * i, 4);
            continue;
        }
        // Packing saturates to the 16-bit range, so 40000 becomes 32767. Only the low four results
        // are used, and the unpack interleaves them as left, right, left, right.
        const __m128i l16 = _mm_packs_epi32(pcm_round4(lf), pcm_round4(lf));
        const __m128i r16 = _mm_packs_epi32(pcm_round4(rf), pcm_round4(rf));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 2 * i), _mm_unpacklo_epi16(l16, r16));
    }
}
#endif

#if AACPLUG_WIDE_VECTORS
// Eight samples at a time with AVX2 (no fused multiply-add: the product is rounded before the
// addition, as in the plain form). TERMS is the output's term count, or -1 for any: the common
// counts are unrolled with the weights in registers.
template <int TERMS> struct mix8_terms {
    int count;
    const float *in[MAX_SOURCE_CHANNELS];
    __m256 weight[MAX_SOURCE_CHANNELS];
};

template <int TERMS>
__attribute__((target("avx2"))) inline mix8_terms<TERMS> wide_terms(const mix_terms &t) {
    mix8_terms<TERMS> w{t.count, {}, {}};
    for (int k = 0; k < t.count; ++k) {
        w.in[k] = t.in[k];
        // Each weight is spread over all eight lanes once, ahead of the sample loop.
        w.weight[k] = _mm256_set1_ps(t.weight[k]);
    }
    return w;
}

template <int TERMS>
__attribute__((target("avx2"))) inline __m256 mix8(const mix8_terms<TERMS> &t, int i) {
    // With TERMS fixed, the count stored in the terms is not consulted, so the caller must choose
    // a TERMS equal to it.
    const int count = TERMS >= 0 ? TERMS : t.count;
    if (count == 0) return _mm256_setzero_ps();
    __m256 sum = _mm256_mul_ps(t.weight[0], _mm256_loadu_ps(t.in[0] + i));
    for (int k = 1; k < count; ++k)
        sum = _mm256_add_ps(sum, _mm256_mul_ps(t.weight[k], _mm256_loadu_ps(t.in[k] + i)));
    return sum;
}

template <int TERMS>
__attribute__((target("avx2"))) void mix_pcm_avx2(const mix_terms &left, const mix_terms &right,
                                                  int16_t *out, int samples) {
    const mix8_terms<TERMS> l = wide_terms<TERMS>(left), r = wide_terms<TERMS>(right);
    // Each pass takes sixteen samples, so samples must be a multiple of sixteen; 1024 samples take
    // 64 passes.
    for (int i = 0; i < samples; i += 16) {
        const __m256 lf0 = mix8(l, i), rf0 = mix8(r, i);
        const __m256 lf1 = mix8(l, i + 8), rf1 = mix8(r, i + 8);
        // Sixteen samples of each output checked for a NaN at once.
        const __m256 unordered = _mm256_or_ps(_mm256_cmp_ps(lf0, lf1, _CMP_UNORD_Q),
                                              _mm256_cmp_ps(rf0, rf1, _CMP_UNORD_Q));
        // An unordered compare of two different vectors flags a lane when either value is a NaN,
        // so two compares cover all 32 values. The block then goes through the plain conversion as
        // a whole.
        if (_mm256_movemask_ps(unordered)) {
            float lv[16], rv[16];
            _mm256_storeu_ps(lv, lf0);
            _mm256_storeu_ps(lv + 8, lf1);
            _mm256_storeu_ps(rv, rf0);
            _mm256_storeu_ps(rv + 8, rf1);
            pcm_interleave_stereo_plain(lv, rv, out + 2 * i, 16);
            continue;
        }
        pcm_pairs8_avx2(lf0, rf0, out + 2 * i);
        // The first eight pairs fill 16 values of out, hence the offset.
        pcm_pairs8_avx2(lf1, rf1, out + 2 * i + 16);
    }
}

__attribute__((target("avx2"))) void mix_down_pcm_avx2(const mixdown_plan &plan,
                                                       const float *const *channels, int16_t *out,
                                                       int samples) {
    // Must be settled before the terms are gathered, since the channels go straight to the
    // conversion without weights.
    if (is_pass_through(plan)) {
        pcm_interleave_stereo_avx2(channels[plan.pass_left], channels[plan.pass_right], out,
                                   samples);
        return;
    }
    // One TERMS argument serves both outputs, so an unrolled form is used only when the two counts
    // agree; 3 on the left and 2 on the right go to the general form.
    const mix_terms l = left_terms(plan, channels), r = right_terms(plan, channels);
    // 5.1 and 5.0 (three terms a side), 3.0 and 4.0 (two).
    if (l.count == 3 && r.count == 3)
        mix_pcm_avx2<3>(l, r, out, samples);
    else if (l.count == 2 && r.count == 2)
        mix_pcm_avx2<2>(l, r, out, samples);
    else
        mix_pcm_avx2<-1>(l, r, out, samples);
}
#endif

// The plain form is listed unconditionally, so the table has an entry even in a build without
// vector support.
constexpr mix_down_pcm_fn listed_forms[] = {
    mix_down_pcm_plain,
#if AACPLUG_SSE2
    mix_down_pcm_sse2,
#endif
#if AACPLUG_WIDE_VECTORS
    mix_down_pcm_avx2, // and at AVX-512
#endif
};

constexpr vector_forms<mix_down_pcm_fn> forms = vector_form_table(listed_forms);

} // namespace

// Gives the form for a stated level instead of the chosen one, so that a caller can run a
// particular form.
mix_down_pcm_fn mix_down_pcm_at(vector_level level) {
    return form_at(forms, level);
}

// The block sizes of the vector forms carry over to callers: a sample count that is a multiple of
// sixteen suits every listed form.
void mix_down_pcm(const mixdown_plan &plan, const float *const *channels, int16_t *out,
                  int samples) {
    chosen_form<forms>()(plan, channels, out, samples);
}
