// Complex FFTs of 64 and 512 points on interleaved (re, im) floats.
//
// Forward: decimation in frequency. Each radix-4 pass splits a block of 4L values into four
// quarters whose L-point transforms give the frequencies 4d, 4d + 1, 4d + 2 and 4d + 3. The fourth
// quarter is turned by w^-k rather than w^3k (conjugate pair), which moves frequency 4d + 3 to
// index d + 1 of its quarter; the order tables absorb that and the quarter layout, so no reordering
// pass runs. The innermost 16- and 32-point transforms are straight-line split-radix kernels that
// take and leave natural order. Inverse: the same steps mirrored (decimation in time).
//
// The forms of each level: plain (fft_reference.cpp); SSE2 here, two butterflies per vector and
// the kernels on four blocks at once (one block per lane); AVX2 and AVX-512 in their own files
// (fft_lanes.h holds the steps all three share).
#include "filterbank/float_rules.h"

#include "filterbank/fft.h"

#include <cmath>
#include <numbers>

#include "filterbank/fft_kernels.h"
#include "filterbank/fft_lanes.h"
#include "filterbank/fft_wide.h"

namespace {

template <int L> void fill_twiddles(float (*tw)[4], lane_twiddles<L> &lanes) {
    constexpr int m = 4 * L;
    lanes = {};
    for (int k = 1; k < L; ++k) {
        const double a = 2.0 * std::numbers::pi * k / m;
        float *e = tw[k - 1];
        e[0] = static_cast<float>(std::cos(a));
        e[1] = static_cast<float>(std::sin(a));
        e[2] = static_cast<float>(std::cos(2.0 * a));
        e[3] = static_cast<float>(std::sin(2.0 * a));
        const int i = 2 * (k - 1);
        lanes.c1[i] = lanes.c1[i + 1] = e[0];
        lanes.s1[i] = e[1];
        lanes.s1[i + 1] = -e[1];
        lanes.c2[i] = lanes.c2[i + 1] = e[2];
        lanes.s2[i] = e[3];
        lanes.s2[i + 1] = -e[3];
    }
}

template <int L> void fill_split(const float (*tw)[4], split_twiddles<L> &split) {
    for (int k0 = 0; k0 < L; k0 += 8)
        for (int l = 0; l < 8; ++l) {
            const int k = k0 + split_lane_value[l];
            const float *e = tw[k - 1];
            split.c1[k0 + l] = k == 0 ? 1.0f : e[0];
            split.s1[k0 + l] = k == 0 ? 0.0f : e[1];
            split.c2[k0 + l] = k == 0 ? 1.0f : e[2];
            split.s2[k0 + l] = k == 0 ? 0.0f : e[3];
        }
}

struct fft_tables {
    fft_twiddle_tables twiddles;

    fft_tables() : twiddles{} {
        fill_twiddles(twiddles.tw64, twiddles.lanes64);
        fill_twiddles(twiddles.tw128, twiddles.lanes128);
        fill_twiddles(twiddles.tw512, twiddles.lanes512);
        fill_split(twiddles.tw128, twiddles.split128);
        fill_split(twiddles.tw512, twiddles.split512);
    }
};

const fft_tables tables;

#if AACPLUG_SSE2
void fft_forward_sse2(float *buffer, int m) {
    const fft_twiddle_tables &t = tables.twiddles;
    if (m == 64) {
        forward_pass<f4>(buffer, t.tw64, t.lanes64);
        kernel_blocks<f4, 16, false>(buffer);
    } else if (m == 512) {
        forward_pass<f4>(buffer, t.tw512, t.lanes512);
        for (int q = 0; q < 4; ++q) {
            float *b = buffer + 256 * q;
            forward_pass<f4>(b, t.tw128, t.lanes128);
            kernel_blocks<f4, 32, false>(b);
        }
    }
}

void fft_inverse_sse2(float *buffer, int m) {
    inverse_fft<f4, f4>(buffer, m);
}
#endif

constexpr fft_forms plain_forms{vector_level::plain,
                                fft_forward_reference,
                                fft_inverse_reference,
                                0,
                                nullptr,
                                nullptr,
                                nullptr};

constexpr fft_forms listed_forms[] = {
    plain_forms,
#if AACPLUG_SSE2
    {vector_level::sse2, fft_forward_sse2, fft_inverse_sse2, 0, nullptr, nullptr, nullptr},
#endif
#if AACPLUG_WIDE_VECTORS
    // The forward FFT (long-term prediction only) has no wider forms.
    {vector_level::avx2, fft_forward_sse2, fft_inverse_avx2, 8, fft_inverse_512_columns_avx2,
     fft_inverse_512_split_avx2, nullptr},
    {vector_level::avx512, fft_forward_sse2, fft_inverse_avx512, 16, fft_inverse_512_columns_avx512,
     nullptr, fft_inverse_64_x4_columns_avx512},
#endif
};

constexpr vector_forms<fft_forms> forms = vector_form_table(listed_forms);

} // namespace

const fft_twiddle_tables &fft_twiddles() {
    return tables.twiddles;
}

const fft_forms &fft_forms_at(vector_level level) {
    return form_at(forms, level);
}

void fft_forward(float *buffer, int m) {
    chosen_form<forms>().forward(buffer, m);
}

void fft_inverse(float *buffer, int m) {
    chosen_form<forms>().inverse(buffer, m);
}
