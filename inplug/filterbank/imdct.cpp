// MDCT and IMDCT of N = 2048 and 256 points through an M = N/4 point complex FFT. The inputs are
// folded into M complex values, turned by e^(j theta (i + 1/8)) with theta = 2 pi / N, transformed,
// and turned again on the way out. The FFT order tables are applied where the work area is
// written (IMDCT) or read (MDCT), so the transforms never reorder separately.
//
// The turning factors are the running rotation c' = c c1 - s s1, s' = s c1 + c s1 (each step
// rounded to float) started at theta/8; the sequence never changes, so it is run once at start-up
// and kept per size. Each twiddle expression is evaluated in double and rounded once.
#include "filterbank/imdct.h"

#include <cmath>
#include <numbers>

#include "filterbank/fft.h"

namespace {

void fill_rotation(float (*rot)[2], int n) {
    const double theta = 2.0 * std::numbers::pi / n;
    const double c1 = static_cast<float>(std::cos(theta));
    const double s1 = static_cast<float>(std::sin(theta));
    float c = static_cast<float>(std::cos(theta / 8.0));
    float s = static_cast<float>(std::sin(theta / 8.0));
    for (int i = 0; i < n / 4; ++i) {
        rot[i][0] = c;
        rot[i][1] = s;
        const float cn = static_cast<float>(c * c1 - s * s1);
        const float sn = static_cast<float>(s * c1 + c * s1);
        c = cn;
        s = sn;
    }
}

struct transform_state {
    alignas(64) float work[1024];       // 512 complex values, shared by both transforms and sizes
    alignas(64) float rot_2048[512][2]; // (c, s) of use i of the running rotation
    alignas(64) float rot_256[64][2];

    transform_state() : work{} {
        fill_rotation(rot_2048, 2048);
        fill_rotation(rot_256, 256);
    }
};

transform_state state;

inline float mul_sub(float a, float b, float c, float d) {
    return static_cast<float>(static_cast<double>(a) * b - static_cast<double>(c) * d);
}
inline float mul_add(float a, float b, float c, float d) {
    return static_cast<float>(static_cast<double>(a) * b + static_cast<double>(c) * d);
}

template <int N> void imdct_n(float *x, const float (*rot)[2], const int32_t *order) {
    constexpr int M = N / 4;
    float *w = state.work;
    for (int i = 0; i < M; ++i) {
        const float re = -x[2 * i], im = x[N / 2 - 1 - 2 * i];
        const float c = rot[i][0], s = rot[i][1];
        const int p = 2 * order[i];
        w[p] = mul_sub(re, c, im, s);
        w[p + 1] = mul_add(im, c, re, s);
    }
    fft_inverse(w, M);
    // Scale 2/N is a power of two, so applying it after the rounding is exact.
    constexpr double g = 2.0 / N;
    for (int i = 0; i < N / 8; ++i) {
        const double zr = w[2 * i], zi = w[2 * i + 1], c = rot[i][0], s = rot[i][1];
        const float e = static_cast<float>(g * (zr * c - zi * s));
        const float f = static_cast<float>(g * (zi * c + zr * s));
        x[3 * N / 4 - 1 - 2 * i] = e;
        x[N / 4 + 2 * i] = f;
        x[3 * N / 4 + 2 * i] = e;
        x[N / 4 - 1 - 2 * i] = -f;
    }
    for (int i = N / 8; i < M; ++i) {
        const double zr = w[2 * i], zi = w[2 * i + 1], c = rot[i][0], s = rot[i][1];
        const float e = static_cast<float>(g * (zr * c - zi * s));
        const float f = static_cast<float>(g * (zi * c + zr * s));
        x[3 * N / 4 - 1 - 2 * i] = e;
        x[N / 4 + 2 * i] = f;
        x[2 * i - N / 4] = -e;
        x[5 * N / 4 - 1 - 2 * i] = f;
    }
}

template <int N> void mdct_n(float *z, const float (*rot)[2], const int32_t *order) {
    constexpr int M = N / 4;
    float *w = state.work;
    for (int i = 0; i < N / 8; ++i) {
        const float re = z[3 * N / 4 - 1 - 2 * i] + z[3 * N / 4 + 2 * i];
        const float im = z[N / 4 + 2 * i] - z[N / 4 - 1 - 2 * i];
        const float c = rot[i][0], s = rot[i][1];
        w[2 * i] = mul_add(re, c, im, s);
        w[2 * i + 1] = mul_sub(im, c, re, s);
    }
    for (int i = N / 8; i < M; ++i) {
        const float re = z[3 * N / 4 - 1 - 2 * i] - z[2 * i - N / 4];
        const float im = z[N / 4 + 2 * i] + z[5 * N / 4 - 1 - 2 * i];
        const float c = rot[i][0], s = rot[i][1];
        w[2 * i] = mul_add(re, c, im, s);
        w[2 * i + 1] = mul_sub(im, c, re, s);
    }
    fft_forward(w, M);
    for (int i = 0; i < M; ++i) {
        const int p = 2 * order[i];
        const double zr = w[p], zi = w[p + 1], c = rot[i][0], s = rot[i][1];
        const float pp = static_cast<float>(2.0 * (zr * c + zi * s));
        const float q = static_cast<float>(2.0 * (zi * c - zr * s));
        z[2 * i] = -pp;
        z[N / 2 - 1 - 2 * i] = q;
        z[N / 2 + 2 * i] = -q;
        z[N - 1 - 2 * i] = pp;
    }
}

} // namespace

void imdct(float *buffer, int n) {
    if (n == 2048)
        imdct_n<2048>(buffer, state.rot_2048, fft_order_512);
    else if (n == 256)
        imdct_n<256>(buffer, state.rot_256, fft_order_64);
}

void mdct(float *buffer, int n) {
    if (n == 2048)
        mdct_n<2048>(buffer, state.rot_2048, fft_order_512);
    else if (n == 256)
        mdct_n<256>(buffer, state.rot_256, fft_order_64);
}
