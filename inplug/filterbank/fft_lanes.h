// The FFT's vector steps, written once over the lane types of lanes.h and instantiated by the file
// of each level (fft.cpp for SSE2, fft_avx2.cpp, fft_avx512.cpp). Every lane does the float
// operations of fft_reference.cpp in the same order, so every level gives the same floats.
//
// A radix-4 pass runs its butterflies 1 .. L - 2 with the widest lane type of its list that still
// fits, then the next, and butterflies 0 and L - 1 one at a time. The kernels run one block of N
// complex values per lane; "columns" input stands as lanes already (entry j: the real parts of
// value j of the blocks, then their imaginary parts), which saves the kernel's input transpose.
#pragma once

#include "filterbank/fft_kernels.h"
#include "filterbank/lanes.h"

#if AACPLUG_SSE2
namespace {

using namespace fft_kernel;

// Inverse butterflies from k on, width/2 at a time, while they fit before L - 1; the next k.
template <typename V, int L> int inverse_butterflies(float *p, int k, const lane_twiddles<L> &t) {
    constexpr int B = V::width / 2;
    for (; k + B <= L - 1; k += B) {
        float *p0 = p + 2 * k, *p1 = p0 + 2 * L, *p2 = p1 + 2 * L, *p3 = p2 + 2 * L;
        const int e = 2 * (k - 1);
        const V x1 = V::loadu(p1), x2 = V::loadu(p2), x3 = V::loadu(p3);
        const V c1 = V::load(t.c1 + e), s1 = V::load(t.s1 + e);
        const V c2 = V::load(t.c2 + e), s2 = V::load(t.s2 + e);
        const V t0 = V::loadu(p0);
        const V t1 = x1 * c1 - swap_pairs(x1) * s1;
        const V t2 = x2 * c2 - swap_pairs(x2) * s2;
        const V t3 = x3 * c1 + swap_pairs(x3) * s1;
        const V a = t0 + t2, m = t0 - t2;
        const V q = t1 + t3, r = t1 - t3;
        const V jr = neg_im(swap_pairs(r)); // -j(t1 - t3)
        V::storeu(p0, a + q);
        V::storeu(p2, a - q);
        V::storeu(p1, m - jr);
        V::storeu(p3, m + jr);
    }
    return k;
}

template <typename V, int L> int forward_butterflies(float *p, int k, const lane_twiddles<L> &t) {
    constexpr int B = V::width / 2;
    for (; k + B <= L - 1; k += B) {
        float *p0 = p + 2 * k, *p1 = p0 + 2 * L, *p2 = p1 + 2 * L, *p3 = p2 + 2 * L;
        const int e = 2 * (k - 1);
        const V x0 = V::loadu(p0), x1 = V::loadu(p1);
        const V x2 = V::loadu(p2), x3 = V::loadu(p3);
        const V a = x0 + x2, b = x1 + x3;
        const V d = x0 - x2, e1 = x1 - x3;
        const V tt = a - b;
        const V nje = neg_im(swap_pairs(e1)); // -jE
        const V u = d + nje, v = d - nje;
        const V c1 = V::load(t.c1 + e), s1 = V::load(t.s1 + e);
        const V c2 = V::load(t.c2 + e), s2 = V::load(t.s2 + e);
        V::storeu(p0, a + b);
        V::storeu(p2, tt * c2 + swap_pairs(tt) * s2);
        V::storeu(p1, u * c1 + swap_pairs(u) * s1);
        V::storeu(p3, v * c1 - swap_pairs(v) * s1);
    }
    return k;
}

// One pass of quarter length L over 4L values at p; tw the pass's scalar table, t its lanes.
template <typename... V, int L>
void inverse_pass(float *p, const float (*tw)[4], const lane_twiddles<L> &t) {
    inverse_butterfly(p, L, 0, nullptr);
    int k = 1;
    ((k = inverse_butterflies<V>(p, k, t)), ...);
    for (; k < L; ++k) inverse_butterfly(p, L, k, tw[k - 1]);
}

template <typename... V, int L>
void forward_pass(float *p, const float (*tw)[4], const lane_twiddles<L> &t) {
    forward_butterfly(p, L, 0, nullptr);
    int k = 1;
    ((k = forward_butterflies<V>(p, k, t)), ...);
    for (; k < L; ++k) forward_butterfly(p, L, k, tw[k - 1]);
}

// The N-point kernel on V::width consecutive blocks of N complex values. The inverse DFT is the
// forward DFT with real and imaginary parts exchanged on the way in and out.
template <typename V, int N, bool Inverse> void dft_of(const cpx<V> *x, float *p) {
    cpx<V> r[N];
    if constexpr (N == 16)
        dft16(x, 1, r);
    else
        dft32(x, r);
    constexpr int S = V::steps;
    for (int j = 0; j < N; j += S) {
        V rows[2 * S];
        for (int h = 0; h < S; ++h) {
            rows[2 * h] = Inverse ? r[j + h].im : r[j + h].re;
            rows[2 * h + 1] = Inverse ? r[j + h].re : r[j + h].im;
        }
        V::store_blocks(p, 2 * N, j, rows);
    }
}

template <typename V, int N, bool Inverse> void kernel_blocks(float *p) {
    cpx<V> x[N];
    constexpr int S = V::steps;
    for (int j = 0; j < N; j += S) {
        V rows[2 * S];
        V::load_blocks(p, 2 * N, j, rows);
        for (int h = 0; h < S; ++h)
            x[j + h] = Inverse ? cpx<V>{rows[2 * h + 1], rows[2 * h]}
                               : cpx<V>{rows[2 * h], rows[2 * h + 1]};
    }
    dft_of<V, N, Inverse>(x, p);
}

// The inverse kernel from columns input; the result in the usual block order over it.
template <typename V, int N> void kernel_columns_inverse(float *p) {
    constexpr int W = V::width;
    cpx<V> x[N];
    for (int j = 0; j < N; ++j) x[j] = cpx<V>{V::load(p + 2 * W * j + W), V::load(p + 2 * W * j)};
    dft_of<V, N, true>(x, p);
}

// The radix-4 passes of the 512-point inverse FFT after its 32-point kernels.
template <typename... V> void inverse_passes_512(float *buffer) {
    const fft_twiddle_tables &t = fft_twiddles();
    for (int q = 0; q < 4; ++q) inverse_pass<V...>(buffer + 256 * q, t.tw128, t.lanes128);
    inverse_pass<V...>(buffer, t.tw512, t.lanes512);
}

// The inverse FFT with the 32-point kernels K::width blocks at a time and the passes' butterflies
// in the lanes V.
template <typename K, typename... V> void inverse_fft(float *buffer, int m) {
    if (m == 64) {
        kernel_blocks<f4, 16, true>(buffer);
        inverse_pass<V...>(buffer, fft_twiddles().tw64, fft_twiddles().lanes64);
    } else if (m == 512) {
        for (int b = 0; b < 16; b += K::width) kernel_blocks<K, 32, true>(buffer + 64 * b);
        inverse_passes_512<V...>(buffer);
    }
}

} // namespace
#endif
