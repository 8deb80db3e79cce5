#include "mixdown.h"

#include <cstdio>
#include <cstring>

#include "mixdown_tables.h"
#include "pcm_convert.h"

namespace {

using P = speaker;

bool add_element(source_layout &out, int id, int tag, P first, P second) {
    const int n = id == 1 ? 2 : 1;
    if (out.elements >= MAX_LAYOUT_ELEMENTS || out.channels + n > MAX_SOURCE_CHANNELS) return false;
    out.element[out.elements++] = {uint8_t(id), int8_t(tag), uint8_t(out.channels)};
    out.position[out.channels++] = first;
    if (n == 2) out.position[out.channels++] = second;
    return true;
}

void clear_layout(source_layout &out) {
    std::memset(&out, 0, sizeof out);
    out.matrix_mixdown_idx = -1;
}

enum class list_kind { front, side, back };

struct list_positions {
    P left, right, centre;
};

constexpr list_positions kind_positions[3] = {
    {P::front_left, P::front_right, P::front_centre},
    {P::side_left, P::side_right, P::side_centre},
    {P::back_left, P::back_right, P::back_centre},
};

bool place_list(source_layout &out, const element_list &list, list_kind kind) {
    if (list.count < 0 || list.count > 16) return false;
    int channels = 0, first_single = -1, last_single = -1;
    for (int i = 0; i < list.count; ++i) {
        channels += list.flag[i] ? 2 : 1;
        if (list.flag[i]) continue;
        if (first_single < 0) first_single = i;
        last_single = i;
    }
    const int centre = channels % 2 == 0          ? -1
                       : kind == list_kind::front ? first_single
                                                  : last_single;
    const list_positions &p = kind_positions[int(kind)];
    bool next_left = true;
    for (int i = 0; i < list.count; ++i) {
        const int tag = list.tag[i] & 15;
        bool ok;
        if (list.flag[i]) {
            ok = add_element(out, 1, tag, p.left, p.right);
        } else if (i == centre) {
            ok = add_element(out, 0, tag, p.centre, p.centre);
        } else {
            const P side = next_left ? p.left : p.right;
            next_left = !next_left;
            ok = add_element(out, 0, tag, side, side);
        }
        if (!ok) return false;
    }
    return true;
}

// Weights of one output from the per-channel gains: gain over their sum; all zero when nothing
// feeds it.
void normalise(const double *gain, int channels, float *weight) {
    double sum = 0;
    for (int c = 0; c < channels; ++c) sum += gain[c];
    for (int c = 0; c < channels; ++c) weight[c] = sum > 0 ? float(gain[c] / sum) : 0.0f;
}

int compact_terms(const float *weight, int channels, uint8_t *channel, float *term_weight) {
    int terms = 0;
    for (int c = 0; c < channels; ++c) {
        if (weight[c] == 0.0f) continue;
        channel[terms] = uint8_t(c);
        term_weight[terms++] = weight[c];
    }
    return terms;
}

// The channel an output passes unchanged, or -1 when it is a mix.
int passed_channel(int terms, const uint8_t *channel, const float *term_weight) {
    return terms == 1 && term_weight[0] == 1.0f ? channel[0] : -1;
}

void mix_one_output(int terms, const uint8_t *channel, const float *term_weight,
                    const float *const *channels, float *__restrict out, int samples) {
    if (terms == 0) {
        std::memset(out, 0, size_t(samples) * sizeof(float));
        return;
    }
    // Channel after channel over the whole frame: each pass is a plain vector loop, and the
    // additions come in the order of the plain form.
    {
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

bool layout_from_channel_config(int channel_configuration, source_layout &out) {
    clear_layout(out);
    if (channel_configuration < 1 || channel_configuration > 7) return false;
    const channel_configuration_layout &c = configuration_layouts[channel_configuration];
    for (int e = 0; e < c.elements; ++e)
        add_element(out, c.element[e].id, -1, c.element[e].position[0], c.element[e].position[1]);
    out.channel_configuration = channel_configuration;
    return true;
}

bool layout_from_program_config(const program_config &pce, source_layout &out) {
    clear_layout(out);
    out.from_program = true;
    bool ok = place_list(out, pce.front, list_kind::front) &&
              place_list(out, pce.side, list_kind::side) &&
              place_list(out, pce.back, list_kind::back) && pce.lfe.count >= 0 &&
              pce.lfe.count <= 16;
    for (int i = 0; ok && i < pce.lfe.count; ++i)
        ok = add_element(out, 3, pce.lfe.tag[i] & 15, P::lfe, P::lfe);
    // Each element is found by its id and tag: two alike could not both be fed.
    for (int a = 0; ok && a < out.elements; ++a)
        for (int b = a + 1; ok && b < out.elements; ++b)
            ok = out.element[a].id != out.element[b].id || out.element[a].tag != out.element[b].tag;
    if (!ok || out.channels == 0) {
        clear_layout(out);
        return false;
    }
    if (pce.matrix_mixdown_present) out.matrix_mixdown_idx = pce.matrix_mixdown_idx & 3;
    return true;
}

bool layout_from_elements(const uint8_t *ids, int count, source_layout &out) {
    for (int c = 1; c <= 7; ++c) {
        const channel_configuration_layout &l = configuration_layouts[c];
        if (l.elements != count) continue;
        bool match = true;
        for (int e = 0; e < count && match; ++e) match = l.element[e].id == ids[e];
        if (match) return layout_from_channel_config(c, out);
    }
    clear_layout(out);
    if (count == 2 && ids[0] == 0 && ids[1] == 0) {
        add_element(out, 0, -1, P::front_left, P::front_left);
        add_element(out, 0, -1, P::front_right, P::front_right);
        return true;
    }
    return false;
}

int layout_channel_of(const source_layout &layout, int index, int id, int tag) {
    if (!layout.from_program) {
        if (index < 0 || index >= layout.elements || layout.element[index].id != id) return -1;
        return layout.element[index].first_channel;
    }
    for (int e = 0; e < layout.elements; ++e)
        if (layout.element[e].id == id && layout.element[e].tag == tag)
            return layout.element[e].first_channel;
    return -1;
}

bool same_layout(const source_layout &a, const source_layout &b) {
    if (a.channels != b.channels || a.elements != b.elements ||
        a.channel_configuration != b.channel_configuration || a.from_program != b.from_program ||
        a.matrix_mixdown_idx != b.matrix_mixdown_idx)
        return false;
    for (int c = 0; c < a.channels; ++c)
        if (a.position[c] != b.position[c]) return false;
    for (int e = 0; e < a.elements; ++e)
        if (a.element[e].id != b.element[e].id || a.element[e].tag != b.element[e].tag ||
            a.element[e].first_channel != b.element[e].first_channel)
            return false;
    return true;
}

namespace {

// The element id of a layout's channel, or -1.
int element_id_of(const source_layout &layout, int channel) {
    for (int e = 0; e < layout.elements; ++e) {
        const layout_element &el = layout.element[e];
        const int n = el.id == 1 ? 2 : 1;
        if (channel >= el.first_channel && channel < el.first_channel + n) return el.id;
    }
    return -1;
}

} // namespace

int fresh_channels(const source_layout &before, const source_layout &after,
                   bool fresh[MAX_SOURCE_CHANNELS]) {
    int count = 0;
    for (int c = 0; c < MAX_SOURCE_CHANNELS; ++c) {
        const bool in_after = c < after.channels;
        const bool kept = in_after && c < before.channels &&
                          before.position[c] == after.position[c] &&
                          element_id_of(before, c) == element_id_of(after, c);
        fresh[c] = in_after && !kept;
        count += fresh[c];
    }
    return count;
}

void describe_layout(const source_layout &layout, char *text, size_t size) {
    if (size == 0) return;
    int full = 0, lfe = 0, front = 0, side = 0, back = 0;
    for (int c = 0; c < layout.channels; ++c) {
        const P p = layout.position[c];
        if (p == P::lfe) {
            ++lfe;
            continue;
        }
        ++full;
        if (p == P::front_centre || p == P::front_left || p == P::front_right)
            ++front;
        else if (p == P::side_left || p == P::side_right || p == P::side_centre)
            ++side;
        else
            ++back;
    }
    if (!layout.from_program && layout.channel_configuration >= 1 &&
        layout.channel_configuration <= 7)
        std::snprintf(text, size, "%s", configuration_layouts[layout.channel_configuration].name);
    else if (full == front && lfe == 0 && (full == 1 || full == 2))
        std::snprintf(text, size, "%s", full == 1 ? "mono" : "stereo");
    else if (layout.from_program)
        std::snprintf(text, size, "%d.%d (%d/%d/%d)", full, lfe, front, side, back);
    else
        std::snprintf(text, size, "%d.%d", full, lfe);
}

void build_mixdown(const source_layout &layout, mixdown_plan &plan) {
    build_mixdown(layout.position, layout.channels, layout.matrix_mixdown_idx, plan);
}

void build_mixdown(const speaker *positions, int channels, int matrix_mixdown_idx,
                   mixdown_plan &plan) {
    std::memset(&plan, 0, sizeof plan);
    channels = channels < 0 ? 0 : channels > MAX_SOURCE_CHANNELS ? MAX_SOURCE_CHANNELS : channels;
    plan.channels = channels;
    const int idx = matrix_mixdown_idx >= 0 ? matrix_mixdown_idx & 3 : 0;
    double left[MAX_SOURCE_CHANNELS], right[MAX_SOURCE_CHANNELS];
    for (int c = 0; c < channels; ++c) {
        const int p = int(positions[c]);
        const position_gain &g = position_gains[p < POSITION_COUNT ? p : int(speaker::lfe)];
        const double scale = g.surround == 1   ? matrix_surround_pair_gain[idx]
                             : g.surround == 2 ? matrix_surround_centre_gain[idx]
                                               : 1.0;
        left[c] = g.left * scale;
        right[c] = g.right * scale;
    }
    normalise(left, channels, plan.left_weight);
    normalise(right, channels, plan.right_weight);
    plan.left_terms =
        compact_terms(plan.left_weight, channels, plan.left_channel, plan.left_term_weight);
    plan.right_terms =
        compact_terms(plan.right_weight, channels, plan.right_channel, plan.right_term_weight);
    plan.pass_left =
        int8_t(passed_channel(plan.left_terms, plan.left_channel, plan.left_term_weight));
    plan.pass_right =
        int8_t(passed_channel(plan.right_terms, plan.right_channel, plan.right_term_weight));
    if (plan.pass_left < 0 || plan.pass_right < 0) plan.pass_left = plan.pass_right = -1;
}

void mix_down(const mixdown_plan &plan, const float *const *channels, float *left, float *right,
              int samples) {
    if (is_pass_through(plan)) {
        const float *l = channels[plan.pass_left], *r = channels[plan.pass_right];
        if (left != l) std::memmove(left, l, size_t(samples) * sizeof(float));
        if (right != r) std::memmove(right, r, size_t(samples) * sizeof(float));
        return;
    }
    mix_one_output(plan.left_terms, plan.left_channel, plan.left_term_weight, channels, left,
                   samples);
    mix_one_output(plan.right_terms, plan.right_channel, plan.right_term_weight, channels, right,
                   samples);
}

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
    mix_terms t{count, {}, {}};
    for (int k = 0; k < t.count; ++k) {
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
    if (t.count == 0) return _mm_setzero_ps();
    __m128 sum = _mm_mul_ps(_mm_set1_ps(t.weight[0]), _mm_loadu_ps(t.in[0] + i));
    for (int k = 1; k < t.count; ++k)
        sum = _mm_add_ps(sum, _mm_mul_ps(_mm_set1_ps(t.weight[k]), _mm_loadu_ps(t.in[k] + i)));
    return sum;
}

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
        if (_mm_movemask_ps(_mm_or_ps(_mm_cmpunord_ps(lf, lf), _mm_cmpunord_ps(rf, rf)))) {
            // A NaN: its sign decides, as in the plain rule.
            float lv[4], rv[4];
            _mm_storeu_ps(lv, lf);
            _mm_storeu_ps(rv, rf);
            pcm_interleave_stereo_plain(lv, rv, out + 2 * i, 4);
            continue;
        }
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
        w.weight[k] = _mm256_set1_ps(t.weight[k]);
    }
    return w;
}

template <int TERMS>
__attribute__((target("avx2"))) inline __m256 mix8(const mix8_terms<TERMS> &t, int i) {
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
    for (int i = 0; i < samples; i += 16) {
        const __m256 lf0 = mix8(l, i), rf0 = mix8(r, i);
        const __m256 lf1 = mix8(l, i + 8), rf1 = mix8(r, i + 8);
        // Sixteen samples of each output checked for a NaN at once.
        const __m256 unordered = _mm256_or_ps(_mm256_cmp_ps(lf0, lf1, _CMP_UNORD_Q),
                                              _mm256_cmp_ps(rf0, rf1, _CMP_UNORD_Q));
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
        pcm_pairs8_avx2(lf1, rf1, out + 2 * i + 16);
    }
}

__attribute__((target("avx2"))) void mix_down_pcm_avx2(const mixdown_plan &plan,
                                                       const float *const *channels, int16_t *out,
                                                       int samples) {
    if (is_pass_through(plan)) {
        pcm_interleave_stereo_avx2(channels[plan.pass_left], channels[plan.pass_right], out,
                                   samples);
        return;
    }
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

} // namespace

mix_down_pcm_fn mix_down_pcm_at(vector_level level) {
    switch (built_level(level)) {
#if AACPLUG_WIDE_VECTORS
    case vector_level::avx512:
    case vector_level::avx2:
        return mix_down_pcm_avx2;
#endif
#if AACPLUG_SSE2
    case vector_level::sse2:
        return mix_down_pcm_sse2;
#endif
    default:
        return mix_down_pcm_plain;
    }
}

void mix_down_pcm(const mixdown_plan &plan, const float *const *channels, int16_t *out,
                  int samples) {
    static const mix_down_pcm_fn chosen = mix_down_pcm_at(cpu_features().chosen);
    chosen(plan, channels, out, samples);
}
