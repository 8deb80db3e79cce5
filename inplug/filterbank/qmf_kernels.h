// The QMF banks' frame kernels, compiled once per vector level: a file defines
// QMF_KERNEL_NAMESPACE and QMF_LANE_BYTES (the width of its explicit lane vectors) and includes
// this; the auto-widened loops take the width of the file's target. Every level computes the
// same operations in the same order, so all give the same floats.
#include <cmath>
#include <cstring>

#include "common/cpu_features.h"
#include "filterbank/qmf.h"
#include "filterbank/qmf_tables.h"
#include "sbr/sbr_tables.h"

#if AACPLUG_SSE2
#include <xmmintrin.h>
#endif

namespace QMF_KERNEL_NAMESPACE {

constexpr int L = QMF_SLOTS; // lanes: the frame's slots

// QMF_LANE_BYTES / 4 lanes at a time, loaded and stored wherever they lie.
typedef float lanes4 __attribute__((vector_size(QMF_LANE_BYTES)));

inline lanes4 load4(const float *p) {
    lanes4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline void store4(float *p, lanes4 v) {
    std::memcpy(p, &v, sizeof v);
}

// dst[c][r] = src[r][c] for r < rows, c < cols (both multiples of 4), rows src_stride and
// dst_stride floats apart.
void transpose(const float *src, int src_stride, float *dst, int dst_stride, int rows, int cols) {
    for (int r = 0; r < rows; r += 4)
        for (int c = 0; c < cols; c += 4) {
            const float *a = src + r * src_stride + c;
            float *b = dst + c * dst_stride + r;
#if AACPLUG_SSE2
            __m128 r0 = _mm_loadu_ps(a), r1 = _mm_loadu_ps(a + src_stride);
            __m128 r2 = _mm_loadu_ps(a + 2 * src_stride), r3 = _mm_loadu_ps(a + 3 * src_stride);
            _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
            _mm_storeu_ps(b, r0);
            _mm_storeu_ps(b + dst_stride, r1);
            _mm_storeu_ps(b + 2 * dst_stride, r2);
            _mm_storeu_ps(b + 3 * dst_stride, r3);
#else
            for (int i = 0; i < 4; ++i)
                for (int j = 0; j < 4; ++j) b[j * dst_stride + i] = a[i * src_stride + j];
#endif
        }
}

// dst[l] += src[l] c over the lanes.
inline void add_scaled(float *dst, const float *src, float c) {
    constexpr int step = QMF_LANE_BYTES / 4;
    for (int l = 0; l < L; l += step) store4(dst + l, load4(dst + l) + load4(src + l) * c);
}

// A 32-point complex FFT of every lane, in place, its input already in bit-reversed order:
// forward (e^(-i)) or, with Inverse, e^(+i); no scaling.
template <bool Inverse> void fft32_lanes(float (*re)[L], float (*im)[L], const qmf_tables &t) {
    for (int s = 0; s < 5; ++s) {
        const int half = 1 << s;
        for (int start = 0; start < 32; start += 2 * half) {
            // Twiddle 1.
            {
                float *ar = re[start], *ai = im[start], *br = re[start + half],
                      *bi = im[start + half];
                for (int l = 0; l < L; ++l) {
                    const float tr = br[l], ti = bi[l];
                    br[l] = ar[l] - tr;
                    bi[l] = ai[l] - ti;
                    ar[l] += tr;
                    ai[l] += ti;
                }
            }
            for (int j = 1; j < half; ++j) {
                float *ar = re[start + j], *ai = im[start + j];
                float *br = re[start + j + half], *bi = im[start + j + half];
                if (2 * j == half) {
                    // Twiddle -i (forward) or i (inverse).
                    for (int l = 0; l < L; ++l) {
                        const float tr = Inverse ? -bi[l] : bi[l];
                        const float ti = Inverse ? br[l] : -br[l];
                        br[l] = ar[l] - tr;
                        bi[l] = ai[l] - ti;
                        ar[l] += tr;
                        ai[l] += ti;
                    }
                    continue;
                }
                const float wr = t.tw_re[s][j], wi = Inverse ? -t.tw_im[s][j] : t.tw_im[s][j];
                for (int l = 0; l < L; ++l) {
                    const float tr = br[l] * wr - bi[l] * wi;
                    const float ti = br[l] * wi + bi[l] * wr;
                    br[l] = ar[l] - tr;
                    bi[l] = ai[l] - ti;
                    ar[l] += tr;
                    ai[l] += ti;
                }
            }
        }
    }
}

// DCT-IV of 64 points of every lane: x[k][lane] in (or x[63 - k][lane], Reversed), c[n][lane]
// out (c may not alias x).
template <bool Reversed>
void dct4_64_lanes(const float (*x)[L], float (*c)[L], const qmf_tables &t) {
    alignas(64) float re[32][L], im[32][L];
    for (int m = 0; m < 32; ++m) {
        const int r = t.reversed[m];
        const float pr = t.d4_pre_re[m], pi = t.d4_pre_im[m];
        const float *a = x[Reversed ? 63 - 2 * m : 2 * m], *b = x[Reversed ? 2 * m : 63 - 2 * m];
        for (int l = 0; l < L; ++l) {
            re[r][l] = a[l] * pr - b[l] * pi;
            im[r][l] = a[l] * pi + b[l] * pr;
        }
    }
    fft32_lanes<false>(re, im, t);
    for (int p = 0; p < 32; ++p) {
        const float qr = t.d4_post_re[p], qi = t.d4_post_im[p];
        float *even = c[2 * p], *odd = c[63 - 2 * p];
        for (int l = 0; l < L; ++l) {
            even[l] = re[p][l] * qr - im[p][l] * qi;
            odd[l] = -(re[p][l] * qi + im[p][l] * qr);
        }
    }
}

void analysis_frame(qmf_analysis_state &s, const float *in, float *re_out, float *im_out,
                    int stride) {
    const qmf_tables &t = qmf_shared_tables();
    alignas(64) float x[44 * 32];
    std::memcpy(x, s.history, sizeof s.history);
    std::memcpy(x + 288, in, 1024 * sizeof(float));
    std::memcpy(s.history, x + 1024, sizeof s.history);
    std::memset(x + 1312, 0, 3 * 32 * sizeof(float));
    // cols[q][b] = x[32 b + q]: slot l's window sample r is cols[r % 32][l + r / 32].
    alignas(64) float cols[32][48];
    transpose(x, 32, cols[0], 48, 44, 32);
    // u(n) of every slot, n by n: x(n + 64 j) of slot l is its window's sample 319 - n - 64 j.
    alignas(64) float u[64][L];
    for (int n = 0; n < 64; ++n) {
        float *un = u[n];
        for (int l = 0; l < L; ++l) un[l] = 0;
        for (int j = 0; j < 5; ++j) {
            const int r = 319 - n - 64 * j;
            const float *col = cols[r % 32] + r / 32;
            add_scaled(un, col, t.fold[j][n]);
        }
    }
    alignas(64) float zr[32][L], zi[32][L];
    for (int m = 0; m < 32; ++m) {
        const int r = t.reversed[m];
        const float pr = t.pre_re[m], pi = t.pre_im[m];
        const float *a = u[2 * m], *b = u[2 * m + 1];
        for (int l = 0; l < L; ++l) {
            zr[r][l] = a[l] * pr - b[l] * pi;
            zi[r][l] = a[l] * pi + b[l] * pr;
        }
    }
    fft32_lanes<true>(zr, zi, t);
    alignas(64) float wr[32][L], wi[32][L];
    for (int k = 0; k < 32; ++k) {
        const float *z1r = zr[k], *z1i = zi[k], *z2r = zr[31 - k], *z2i = zi[31 - k];
        const float orr = t.odd_re[k], ori = t.odd_im[k];
        const float pr = t.post_re[k], pi = t.post_im[k];
        for (int l = 0; l < L; ++l) {
            // E = (Z(k) + conj Z(31-k))/2, O = (Z(k) - conj Z(31-k))/2i.
            const float er = 0.5f * (z1r[l] + z2r[l]), ei = 0.5f * (z1i[l] - z2i[l]);
            const float or_ = 0.5f * (z1i[l] + z2i[l]), oi = -0.5f * (z1r[l] - z2r[l]);
            const float ar = er + orr * or_ - ori * oi;
            const float ai = ei + orr * oi + ori * or_;
            wr[k][l] = pr * ar - pi * ai;
            wi[k][l] = pr * ai + pi * ar;
        }
    }
    transpose(wr[0], L, re_out, stride, 32, L);
    transpose(wi[0], L, im_out, stride, 32, L);
}

void synthesis_frame(qmf_synthesis_state &s, const float (*re)[64], const float (*im)[64],
                     float *out) {
    const qmf_tables &t = qmf_shared_tables();
    // The bands by band, the slots side by side; the imaginary parts reversed for the DST-IV.
    alignas(64) float xr[64][L], xi[64][L];
    transpose(re[0], 64, xr[0], L, L, 64);
    transpose(im[0], 64, xi[0], L, L, 64);
    alignas(64) float c[64][L], d[64][L];
    dct4_64_lanes<false>(xr, c, t);
    dct4_64_lanes<true>(xi, d, t);
    // v of every slot, value by value: lane b is slot b - 9 of the frame (the nine kept before
    // it, the oldest first).
    alignas(64) float v[128][48];
    for (int n = 0; n < 128; ++n) std::memcpy(v[n], s.v[n], sizeof s.v[n]);
    constexpr float scale = 1.0f / 64;
    for (int n = 0; n < 64; ++n) {
        // S(n) = (-1)^n d(n).
        const float sign = (n & 1) ? -scale : scale;
        float *low = v[n] + 9, *high = v[127 - n] + 9;
        for (int l = 0; l < L; ++l) {
            low[l] = sign * d[n][l] - scale * c[n][l];
            high[l] = sign * d[n][l] + scale * c[n][l];
        }
    }
    // out(k) of slot l = sum_n v_(l-2n)(k) c(128n + k) + v_(l-2n-1)(64 + k) c(128n + 64 + k).
    alignas(64) float o[64][L];
    for (int k = 0; k < 64; ++k) {
        float *ok = o[k];
        for (int l = 0; l < L; ++l) ok[l] = 0;
        for (int n = 0; n < 5; ++n) {
            const float c0 = sbr_qmf_window[128 * n + k], c1 = sbr_qmf_window[128 * n + 64 + k];
            add_scaled(ok, v[k] + 9 - 2 * n, c0);
            add_scaled(ok, v[64 + k] + 9 - 2 * n - 1, c1);
        }
    }
    transpose(o[0], L, out, 64, 64, L);
    for (int n = 0; n < 128; ++n) std::memcpy(s.v[n], v[n] + QMF_SLOTS, sizeof s.v[n]);
}

} // namespace QMF_KERNEL_NAMESPACE
