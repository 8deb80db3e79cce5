// The FFT one value at a time, following the pass structure of fft.cpp.
#include "filterbank/float_rules.h"

#include "filterbank/fft_kernels.h"

namespace {

using namespace fft_kernel;

// Works in place on 4l complex values (8l floats). Butterfly k touches only values k, k + l, k +
// 2l and k + 3l (for l = 16, k = 1: 1, 17, 33, 49), so no butterfly reads another's output.
void forward_pass(float *p, int l, const float (*tw)[4]) {
    forward_butterfly(p, l, 0, nullptr);
    for (int k = 1; k < l; ++k) forward_butterfly(p, l, k, tw[k - 1]);
}

void inverse_pass(float *p, int l, const float (*tw)[4]) {
    inverse_butterfly(p, l, 0, nullptr);
    // The table has no row for butterfly 0, hence k - 1: tw64's 15 rows serve k = 1 .. 15.
    for (int k = 1; k < l; ++k) inverse_butterfly(p, l, k, tw[k - 1]);
}

// The inverse DFT is the forward DFT with real and imaginary parts exchanged on the way in and out.
template <bool Inverse, int N> void kernel(float *p) {
    cpx<float> x[N], r[N];
    for (int i = 0; i < N; ++i)
        x[i] = Inverse ? cpx<float>{p[2 * i + 1], p[2 * i]} : cpx<float>{p[2 * i], p[2 * i + 1]};
    if constexpr (N == 16)
        dft16(x, 1, r);
    else
        dft32(x, r);
    for (int i = 0; i < N; ++i) {
        p[2 * i] = Inverse ? r[i].im : r[i].re;
        p[2 * i + 1] = Inverse ? r[i].re : r[i].im;
    }
}

} // namespace

void fft_forward_reference(float *buffer, int m) {
    const fft_twiddle_tables &t = fft_twiddles();
    // Any m other than 64 or 512 leaves the buffer unchanged.
    if (m == 64) {
        forward_pass(buffer, 16, t.tw64);
        // The pass leaves four independent quarters of 16 values, 32 floats apart.
        for (int q = 0; q < 4; ++q) kernel<false, 16>(buffer + 32 * q);
    } else if (m == 512) {
        forward_pass(buffer, 128, t.tw512);
        for (int q = 0; q < 4; ++q) {
            float *b = buffer + 256 * q;
            forward_pass(b, 32, t.tw128);
            for (int r = 0; r < 4; ++r) kernel<false, 32>(b + 64 * r);
        }
    }
}

// Undoes the forward steps in reverse order without scaling: each pass contributes a factor 4 and
// the kernel its length, so a round trip returns the input times m (4 * 4 * 32 = 512).
void fft_inverse_reference(float *buffer, int m) {
    const fft_twiddle_tables &t = fft_twiddles();
    if (m == 64) {
        for (int q = 0; q < 4; ++q) kernel<true, 16>(buffer + 32 * q);
        inverse_pass(buffer, 16, t.tw64);
    } else if (m == 512) {
        for (int q = 0; q < 4; ++q) {
            float *b = buffer + 256 * q;
            for (int r = 0; r < 4; ++r) kernel<true, 32>(b + 64 * r);
            inverse_pass(b, 32, t.tw128);
        }
        inverse_pass(buffer, 128, t.tw512);
    }
}
