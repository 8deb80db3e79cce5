// The SBR QMF banks, a frame of 32 slots at a time with the slots side by side.
//
// Analysis of one slot: u(n) = sum_j x(n + 64 j) c(2n + 128 j) folds the window (x the newest
// sample first), and W(k) = 2 e^(-i pi (2k+1)/256) A(k) with A(k) = sum_n u(n) e^(i pi (2k+1)
// n/64). Splitting n into even and odd, Z = IDFT32((u(2m) + i u(2m+1)) e^(i pi m/32)) holds both
// halves: E(k) = (Z(k) + conj Z(31-k))/2, O(k) = (Z(k) - conj Z(31-k))/2i, A(k) = E(k) + e^(i pi
// (2k+1)/64) O(k).
//
// Synthesis of one slot: v(n) = (-C(n) + S(n))/64 for n < 64 and (C(127-n) + S(127-n))/64
// above, with C the DCT-IV of the bands' real parts and S the DST-IV of their imaginary parts
// (the DCT-IV of the reversed parts, every odd output negated); a DCT-IV of 64 points is a
// 32-point complex FFT of (x(2m) + i x(63-2m)) e^(-i pi (4m+1)/256), its outputs y(p) turned by
// e^(-i pi p/64) into C(2p) = Re y(p) and C(63-2p) = -Im y(p). The output of the slot is then
// out(k) = sum_n v_(2n)(k) c(128n + k) + v_(2n+1)(64 + k) c(128n + 64 + k), v_a the values of the
// slot a slots back.
#include "filterbank/qmf.h"

#include <cmath>
#include <cstring>

#include "common/cpu_features.h"
#include "filterbank/qmf_tables.h"
#include "sbr/sbr_tables.h"

#define QMF_KERNEL_NAMESPACE qmf_plain
#define QMF_LANE_BYTES 16
#include "filterbank/qmf_kernels.h"

namespace {

constexpr double PI = 3.14159265358979323846;

// The slot's folded window values u(n) from its 320 samples, oldest first.
void fold_slot(const float *window, const qmf_tables &t, float *u) {
    // x(n) = window[319 - n]: u(n) = sum_j window[319 - n - 64 j] c(2n + 128 j).
    for (int n = 0; n < 64; ++n) {
        float sum = 0;
        for (int j = 0; j < 5; ++j) sum += window[319 - n - 64 * j] * t.fold[j][n];
        u[n] = sum;
    }
}

void window_slot(const float *const v[10], float *out) {
    for (int k = 0; k < 64; ++k) {
        float sum = 0;
        for (int n = 0; n < 5; ++n) {
            sum += v[2 * n][k] * sbr_qmf_window[128 * n + k];
            sum += v[2 * n + 1][64 + k] * sbr_qmf_window[128 * n + 64 + k];
        }
        out[k] = sum;
    }
}

} // namespace

qmf_tables::qmf_tables() {
    for (int i = 0; i < 32; ++i) {
        int r = 0;
        for (int b = 0; b < 5; ++b)
            if (i & (1 << b)) r |= 1 << (4 - b);
        reversed[i] = r;
    }
    for (int s = 0; s < 5; ++s)
        for (int j = 0; j < 16; ++j) {
            const double a = -2 * PI * j / double(2 << s);
            tw_re[s][j] = float(std::cos(a));
            tw_im[s][j] = float(std::sin(a));
        }
    for (int m = 0; m < 32; ++m) {
        pre_re[m] = float(std::cos(PI * m / 32));
        pre_im[m] = float(std::sin(PI * m / 32));
        odd_re[m] = float(std::cos(PI * (2 * m + 1) / 64));
        odd_im[m] = float(std::sin(PI * (2 * m + 1) / 64));
        post_re[m] = float(2 * std::cos(-PI * (2 * m + 1) / 256));
        post_im[m] = float(2 * std::sin(-PI * (2 * m + 1) / 256));
        d4_pre_re[m] = float(std::cos(-PI * (4 * m + 1) / 256));
        d4_pre_im[m] = float(std::sin(-PI * (4 * m + 1) / 256));
        d4_post_re[m] = float(std::cos(-PI * m / 64));
        d4_post_im[m] = float(std::sin(-PI * m / 64));
    }
    for (int j = 0; j < 5; ++j)
        for (int n = 0; n < 64; ++n) fold[j][n] = sbr_qmf_window[2 * n + 128 * j];
}

const qmf_tables &qmf_shared_tables() {
    static const qmf_tables t;
    return t;
}

#if AACPLUG_WIDE_VECTORS
namespace qmf_avx2 {
void analysis_frame(qmf_analysis_state &s, const float *in, float *re, float *im, int stride);
void synthesis_frame(qmf_synthesis_state &s, const float (*re)[64], const float (*im)[64],
                     float *out);
} // namespace qmf_avx2
namespace qmf_avx512 {
void analysis_frame(qmf_analysis_state &s, const float *in, float *re, float *im, int stride);
void synthesis_frame(qmf_synthesis_state &s, const float (*re)[64], const float (*im)[64],
                     float *out);
} // namespace qmf_avx512
#endif

namespace {

// The kernels of the level chosen, picked on first use.
struct qmf_forms {
    void (*analysis)(qmf_analysis_state &, const float *, float *, float *, int);
    void (*synthesis)(qmf_synthesis_state &, const float (*)[64], const float (*)[64], float *);
};

const qmf_forms &forms() {
    static const qmf_forms f = [] {
#if AACPLUG_WIDE_VECTORS
        if (cpu_features().chosen >= vector_level::avx512)
            return qmf_forms{qmf_avx512::analysis_frame, qmf_avx512::synthesis_frame};
        if (cpu_features().chosen >= vector_level::avx2)
            return qmf_forms{qmf_avx2::analysis_frame, qmf_avx2::synthesis_frame};
#endif
        return qmf_forms{qmf_plain::analysis_frame, qmf_plain::synthesis_frame};
    }();
    return f;
}

} // namespace

void qmf_analysis_reset(qmf_analysis_state &s) {
    std::memset(s.history, 0, sizeof s.history);
}

void qmf_synthesis_reset(qmf_synthesis_state &s) {
    std::memset(s.v, 0, sizeof s.v);
}

void qmf_analysis_frame(qmf_analysis_state &s, const float *in, float *re, float *im, int stride) {
    forms().analysis(s, in, re, im, stride);
}

void qmf_synthesis_frame(qmf_synthesis_state &s, const float (*re)[64], const float (*im)[64],
                         float *out) {
    forms().synthesis(s, re, im, out);
}

void qmf_analysis_slot_reference(qmf_analysis_state &s, const float *in, float *re, float *im) {
    const qmf_tables &t = qmf_shared_tables();
    float window[320], u[64];
    std::memcpy(window, s.history, sizeof s.history);
    std::memcpy(window + 288, in, 32 * sizeof(float));
    std::memcpy(s.history, window + 32, sizeof s.history);
    fold_slot(window, t, u);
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
    float v[128];
    for (int n = 0; n < 128; ++n) {
        double sum = 0;
        for (int k = 0; k < 64; ++k) {
            const double phase = PI * (k + 0.5) * (2 * n - 255) / 128;
            sum += (re[k] * std::cos(phase) - im[k] * std::sin(phase)) / 64;
        }
        v[n] = float(sum);
    }
    // The kept slots by age, as rows.
    float kept[9][128];
    for (int a = 0; a < 9; ++a)
        for (int n = 0; n < 128; ++n) kept[a][n] = s.v[n][8 - a];
    const float *ages[10] = {v};
    for (int a = 1; a < 10; ++a) ages[a] = kept[a - 1];
    window_slot(ages, out);
    for (int n = 0; n < 128; ++n) {
        std::memmove(s.v[n], s.v[n] + 1, 8 * sizeof(float));
        s.v[n][8] = v[n];
    }
}
