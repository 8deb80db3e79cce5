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
#include "sbr/sbr_tables.h"

#if AACPLUG_SSE2
#include <xmmintrin.h>
#endif

namespace {

constexpr double PI = 3.14159265358979323846;
constexpr int L = QMF_SLOTS; // lanes: the frame's slots

struct qmf_tables {
    int reversed[32];                     // 5-bit reversal
    float tw_re[5][16], tw_im[5][16];     // per FFT stage, e^(-2 pi i j / 2^(s+1))
    float pre_re[32], pre_im[32];         // analysis: e^(i pi m/32)
    float odd_re[32], odd_im[32];         // analysis: e^(i pi (2k+1)/64)
    float post_re[32], post_im[32];       // analysis: 2 e^(-i pi (2k+1)/256)
    float d4_pre_re[32], d4_pre_im[32];   // DCT-IV: e^(-i pi (4m+1)/256)
    float d4_post_re[32], d4_post_im[32]; // DCT-IV: e^(-i pi p/64)
    float fold[5][64];                    // analysis window c(2n + 128 j)
    qmf_tables() {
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
};

const qmf_tables &tables() {
    static const qmf_tables t;
    return t;
}

// Four lanes at a time, loaded and stored wherever they lie.
typedef float lanes4 __attribute__((vector_size(16)));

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
    for (int l = 0; l < L; l += 4) store4(dst + l, load4(dst + l) + load4(src + l) * c);
}

// A 32-point complex FFT of every lane, in place, its input already in bit-reversed order:
// forward (e^(-i)) or, with Inverse, e^(+i); no scaling.
template <bool Inverse> void fft32_lanes(float (*re)[L], float (*im)[L], const qmf_tables &t) {
    for (int s = 0; s < 5; ++s) {
        const int half = 1 << s;
        for (int start = 0; start < 32; start += 2 * half)
            for (int j = 0; j < half; ++j) {
                const float wr = t.tw_re[s][j], wi = Inverse ? -t.tw_im[s][j] : t.tw_im[s][j];
                float *ar = re[start + j], *ai = im[start + j];
                float *br = re[start + j + half], *bi = im[start + j + half];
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

void qmf_analysis_reset(qmf_analysis_state &s) {
    std::memset(s.history, 0, sizeof s.history);
}

void qmf_synthesis_reset(qmf_synthesis_state &s) {
    std::memset(s.v, 0, sizeof s.v);
}

void qmf_analysis_frame(qmf_analysis_state &s, const float *in, float *re_out, float *im_out,
                        int stride) {
    const qmf_tables &t = tables();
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

void qmf_synthesis_frame(qmf_synthesis_state &s, const float (*re)[64], const float (*im)[64],
                         float *out) {
    const qmf_tables &t = tables();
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

void qmf_analysis_slot_reference(qmf_analysis_state &s, const float *in, float *re, float *im) {
    const qmf_tables &t = tables();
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
