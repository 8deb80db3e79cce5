// The SBR QMF banks: their tables, the plain and SSE2 forms (the passes of qmf_lanes.h over float
// and f4; AVX2 and AVX-512 in qmf_avx2.cpp and qmf_avx512.cpp), the choice of form, and the plain
// sums the tests hold them to.
#include "filterbank/float_rules.h"

#include "filterbank/qmf.h"

#include <cmath>
#include <cstring>

#include "common/vector_forms.h"
#include "filterbank/qmf_lanes.h"
#include "sbr/sbr_tables.h"

namespace {

// Turns each slot of 32 samples into 32 complex bands, and each slot of 64 complex bands into 64
// samples, several slots to a pass where the form has the lanes. The frame and slot calls look up
// the chosen form and hand it the caller's state, which carries the past slots the windows reach
// back over. A state therefore has to be reset before its first slot and then fed in time order.
// The reference calls advance the same kind of state but sum the modulation term by term.
constexpr double PI = 3.14159265358979323846;

struct qmf_table_maker {
    qmf_kernel_tables t;
    qmf_table_maker() : t{} {
        // Stored reversed within each run of 64, so that m rises with time like the samples: entry
        // [j][m] belongs to window[256 - 64 j + m] in fold_analysis. For j = 0, m = 0 that is
        // window[256] with coefficient 126, the product fold_analysis forms at n = 63.
        for (int j = 0; j < 5; ++j)
            for (int m = 0; m < 64; ++m) t.window_a[j][m] = sbr_qmf_window[2 * (63 - m + 64 * j)];
        for (int j = 0; j < 32; ++j) {
            t.a_pre_re[j] = float(std::cos(-PI * j / 32));
            t.a_pre_im[j] = float(std::sin(-PI * j / 32));
        }
        for (int k = 0; k < 32; ++k) {
            // These are the phases of the reference analysis sum at n = 0 and n = 1: for k = 0,
            // -PI/256 and 3 PI/256.
            const double t1 = -PI * (2 * k + 1) / 256, t2 = 3 * PI * (2 * k + 1) / 256;
            // t2 = -i e^(i t2): cos part sin(t2), sin part -cos(t2).
            const double t1r = std::cos(t1), t1i = std::sin(t1);
            const double t2r = std::sin(t2), t2i = -std::cos(t2);
            t.a_p_re[k] = float(t1r + t2r);
            t.a_p_im[k] = float(t1i + t2i);
            t.a_q_re[k] = float(t1r - t2r);
            t.a_q_im[k] = float(t1i - t2i);
        }
        // Rows 2n and 2n + 1 hold the coefficients that finish_synthesis applies to v[256 n + k]
        // and v[256 n + 192 + k].
        for (int i = 0; i < 10; ++i)
            for (int k = 0; k < 64; ++k) t.window_s[i][k] = sbr_qmf_window[64 * i + k];
        for (int n = 0; n < 32; ++n) {
            t.s_pre_re[n] = float(std::cos(-PI * n / 64));
            t.s_pre_im[n] = float(std::sin(-PI * n / 64));
            // The 1/64 of the synthesis sum is folded in here; as a power of two it adds no
            // rounding of its own.
            t.s_post_re[n] = float(std::cos(-PI * (4 * n + 1) / 256) / 64);
            t.s_post_im[n] = float(std::sin(-PI * (4 * n + 1) / 256) / 64);
        }
    }
};

// Filled during static initialization, so another file's static initializer may still read zeros
// through qmf_tables.
const qmf_table_maker maker;

void qmf_analysis_plain(qmf_analysis_state &s, const float *in, int slots, float (*re)[32],
                        float (*im)[32]) {
    qmf_analysis_lanes<float>(s, in, slots, re, im);
}

void qmf_synthesis_plain(qmf_synthesis_state &s, const float (*re)[64], const float (*im)[64],
                         int slots, float *out) {
    qmf_synthesis_lanes<float>(s, re, im, slots, out);
}

#if AACPLUG_SSE2
void qmf_analysis_sse2(qmf_analysis_state &s, const float *in, int slots, float (*re)[32],
                       float (*im)[32]) {
    qmf_analysis_lanes<f4>(s, in, slots, re, im);
}

void qmf_synthesis_sse2(qmf_synthesis_state &s, const float (*re)[64], const float (*im)[64],
                        int slots, float *out) {
    qmf_synthesis_lanes<f4>(s, re, im, slots, out);
}
#endif

// The second field is the slots per pass: a 32-slot frame takes 32 passes in the plain form, 8
// with SSE2, 4 with AVX2 and 2 with AVX-512.
constexpr qmf_forms listed_forms[] = {
    {vector_level::plain, 1, qmf_analysis_plain, qmf_synthesis_plain},
#if AACPLUG_SSE2
    {vector_level::sse2, 4, qmf_analysis_sse2, qmf_synthesis_sse2},
#endif
#if AACPLUG_WIDE_VECTORS
    {vector_level::avx2, 8, qmf_analysis_avx2, qmf_synthesis_avx2},
    {vector_level::avx512, 16, qmf_analysis_avx512, qmf_synthesis_avx512},
#endif
};

constexpr vector_forms<qmf_forms> forms = vector_form_table(listed_forms);

// The folded values u(n) of the newest window, by their definition: x(n) = window[319 - n] (the
// newest first), z(n) = x(n) c(2n), u(n) = sum_j z(n + 64 j).
void fold_analysis(const float *window, float *u) {
    // Each of the 320 samples is used once; the last, n = 63 with j = 4, pairs window[0] with
    // coefficient 638.
    for (int n = 0; n < 64; ++n) {
        float sum = 0;
        for (int j = 0; j < 5; ++j) {
            const int m = n + 64 * j;
            sum += window[319 - m] * sbr_qmf_window[2 * m];
        }
        u[n] = sum;
    }
}

// The window of the synthesis on the newest values v (v(0) on).
void finish_synthesis(const float *v, float *out) {
    // Reads v up to index 1024 + 192 + 63 = 1279, so the nine older slots must still lie directly
    // behind the newest 128 values.
    for (int k = 0; k < 64; ++k) {
        float sum = 0;
        for (int n = 0; n < 5; ++n) {
            sum += v[256 * n + k] * sbr_qmf_window[128 * n + k];
            sum += v[256 * n + 192 + k] * sbr_qmf_window[128 * n + 64 + k];
        }
        out[k] = sum;
    }
}

} // namespace

const qmf_kernel_tables &qmf_tables() {
    return maker.t;
}

const qmf_forms &qmf_forms_at(vector_level level) {
    return form_at(forms, level);
}

void qmf_analysis_reset(qmf_analysis_state &s) {
    std::memset(s.x, 0, sizeof s.x);
    s.pos = 0;
}

void qmf_synthesis_reset(qmf_synthesis_state &s) {
    std::memset(s.v, 0, sizeof s.v);
    // Leaves 1152 zeros from pos to the end, standing for nine silent older slots, and 4096 free
    // values below, room for 32 slots of 128.
    s.pos = QMF_SYNTHESIS_HISTORY - 1152;
}

void qmf_analysis_frame(qmf_analysis_state &s, const float *in, int slots, float (*re)[32],
                        float (*im)[32]) {
    chosen_form<forms>().analysis(s, in, slots, re, im);
}

void qmf_synthesis_frame(qmf_synthesis_state &s, const float (*re)[64], const float (*im)[64],
                         int slots, float *out) {
    chosen_form<forms>().synthesis(s, re, im, slots, out);
}

void qmf_analysis_slot(qmf_analysis_state &s, const float *in, float *re, float *im) {
    float band_re[1][32], band_im[1][32];
    chosen_form<forms>().analysis(s, in, 1, band_re, band_im);
    std::memcpy(re, band_re[0], sizeof band_re[0]);
    std::memcpy(im, band_im[0], sizeof band_im[0]);
}

void qmf_synthesis_slot(qmf_synthesis_state &s, const float *re, const float *im, int bands,
                        float *out) {
    float band_re[1][64] = {}, band_im[1][64] = {};
    // A negative count would become a huge size_t in the copies, and one above 64 would overrun
    // the local arrays. The caller's arrays need only hold the clamped number of bands.
    bands = bands < 0 ? 0 : (bands > 64 ? 64 : bands);
    std::memcpy(band_re[0], re, size_t(bands) * sizeof(float));
    std::memcpy(band_im[0], im, size_t(bands) * sizeof(float));
    chosen_form<forms>().synthesis(s, band_re, band_im, 1, out);
}

void qmf_analysis_slot_reference(qmf_analysis_state &s, const float *in, float *re, float *im) {
    float u[64];
    // The push moves the state on by a slot, so a comparison with a fast form needs a separate
    // state for each.
    fold_analysis(qmf_push_analysis(s, in, 1), u);
    for (int k = 0; k < 32; ++k) {
        double sr = 0, si = 0;
        for (int n = 0; n < 64; ++n) {
            const double phase = PI * (k + 0.5) * (2 * n - 0.5) / 64;
            sr += 2 * u[n] * std::cos(phase);
            si += 2 * u[n] * std::sin(phase);
        }
        re[k] = float(sr);
        im[k] = float(si);
    }
}

void qmf_synthesis_slot_reference(qmf_synthesis_state &s, const float *re, const float *im,
                                  float *out) {
    float *v = qmf_push_synthesis(s, 1);
    for (int n = 0; n < 128; ++n) {
        double sum = 0;
        for (int k = 0; k < 64; ++k) {
            const double phase = PI * (k + 0.5) * (2 * n - 255) / 128;
            // The real part of the band value times e^(i phase), which is why the output has no
            // imaginary part.
            sum += (re[k] * std::cos(phase) - im[k] * std::sin(phase)) / 64;
        }
        v[n] = float(sum);
    }
    // Runs only once all 128 new values are in place, since the window reads them along with the
    // older slots.
    finish_synthesis(v, out);
}
