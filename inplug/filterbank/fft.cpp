// Complex FFTs of 64 and 512 points on interleaved (re, im) floats.
//
// Forward: decimation in frequency. Each radix-4 pass splits a block of 4L values into four
// quarters whose L-point transforms give the frequencies 4d, 4d + 1, 4d + 2 and 4d + 3. The fourth
// quarter is turned by w^-k rather than w^3k (conjugate pair), which moves frequency 4d + 3 to
// index d + 1 of its quarter; the order tables absorb that and the quarter layout, so no reordering
// pass runs. The innermost 16- and 32-point transforms are straight-line split-radix kernels that
// take and leave natural order. Inverse: the same steps mirrored (decimation in time).
//
// With SSE2 the passes handle two butterflies per vector and the kernels run on four blocks at
// once (one block per lane); every lane does the float operations of fft_reference.cpp in the same
// order, so the results are identical.
#include "filterbank/float_rules.h"

#include "filterbank/fft.h"

#include <cmath>
#include <numbers>

#include "filterbank/fft_kernels.h"
#include "filterbank/vector_level.h"

#if AACPLUG_FFT_AVX2
#include "filterbank/fft_avx2.h"
#endif
#include "filterbank/fft_avx512.h"

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#define FILTERBANK_SSE2 1
#include <emmintrin.h>
#endif

int32_t fft_order_64[64];
int32_t fft_order_512[512];

namespace {

// Position of frequency a = 4d + q after one radix-4 pass over 4L = 64 or 128 values followed by
// natural-order kernels: quarter q at index d, quarter 3 at index d + 1 (cyclically).
int order16(int a) {
    return (a & 3) < 3 ? 16 * (a & 3) + (a >> 2) : 48 + (((a >> 2) + 1) & 15);
}
int order128(int a) {
    return (a & 3) < 3 ? 32 * (a & 3) + (a >> 2) : 96 + (((a >> 2) + 1) & 31);
}

void fill_twiddles(float (*tw)[4], int m) {
    for (int k = 1; k < m / 4; ++k) {
        const double a = 2.0 * std::numbers::pi * k / m;
        tw[k - 1][0] = static_cast<float>(std::cos(a));
        tw[k - 1][1] = static_cast<float>(std::sin(a));
        tw[k - 1][2] = static_cast<float>(std::cos(2.0 * a));
        tw[k - 1][3] = static_cast<float>(std::sin(2.0 * a));
    }
}

// Twiddles of butterflies k and k + 1 (k odd) in vector lanes: cos as (c_k, c_k, c_k+1, c_k+1),
// sin as (s_k, -s_k, s_k+1, -s_k+1), which turns two interleaved complex values at once.
struct pair_twiddles {
    alignas(16) float c1[4];
    alignas(16) float s1[4];
    alignas(16) float c2[4];
    alignas(16) float s2[4];
};

void fill_pairs(pair_twiddles *pt, const float (*tw)[4], int l) {
    for (int j = 0; 2 * j + 2 < l; ++j) {
        const float *a = tw[2 * j], *b = tw[2 * j + 1]; // entries of k = 2j + 1 and k + 1
        pair_twiddles &p = pt[j];
        for (int h = 0; h < 2; ++h) {
            const float *e = h == 0 ? a : b;
            p.c1[2 * h] = p.c1[2 * h + 1] = e[0];
            p.s1[2 * h] = e[1];
            p.s1[2 * h + 1] = -e[1];
            p.c2[2 * h] = p.c2[2 * h + 1] = e[2];
            p.s2[2 * h] = e[3];
            p.s2[2 * h + 1] = -e[3];
        }
    }
}

#if AACPLUG_FFT_AVX512
// Octet o holds pairs 4o .. 4o + 3 side by side.
void fill_octets(octet_twiddles *ot, const pair_twiddles *pt, int l) {
    for (int o = 0; 8 * o + 8 < l; ++o)
        for (int h = 0; h < 4; ++h)
            for (int i = 0; i < 4; ++i) {
                const pair_twiddles &p = pt[4 * o + h];
                ot[o].c1[4 * h + i] = p.c1[i];
                ot[o].s1[4 * h + i] = p.s1[i];
                ot[o].c2[4 * h + i] = p.c2[i];
                ot[o].s2[4 * h + i] = p.s2[i];
            }
}
#endif

struct fft_tables {
    fft_twiddle_tables scalar;
    pair_twiddles pairs64[7];   // L = 16
    pair_twiddles pairs128[15]; // L = 32
    pair_twiddles pairs512[63]; // L = 128
#if AACPLUG_FFT_AVX512
    octet_twiddles octets64[1];   // L = 16
    octet_twiddles octets128[3];  // L = 32
    octet_twiddles octets512[15]; // L = 128
#endif

    fft_tables() : scalar{}, pairs64{}, pairs128{}, pairs512{} {
        fill_twiddles(scalar.tw64, 64);
        fill_twiddles(scalar.tw128, 128);
        fill_twiddles(scalar.tw512, 512);
        fill_pairs(pairs64, scalar.tw64, 16);
        fill_pairs(pairs128, scalar.tw128, 32);
        fill_pairs(pairs512, scalar.tw512, 128);
#if AACPLUG_FFT_AVX512
        fill_octets(octets64, pairs64, 16);
        fill_octets(octets128, pairs128, 32);
        fill_octets(octets512, pairs512, 128);
#endif
        // The order tables are also filled at every open; filling them here makes the transforms
        // usable before the first open.
        build_fft_order();
    }
};

const fft_tables tables;

vector_level find_vector_level() {
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#if AACPLUG_FFT_AVX512
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") &&
        __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl"))
        return vector_level::avx512;
#endif
    if (__builtin_cpu_supports("avx2")) return vector_level::avx2;
#endif
    return vector_level::sse2;
}

} // namespace

vector_level best_vector_level() {
    static const vector_level best = find_vector_level();
    return best;
}

const fft_twiddle_tables &fft_twiddles() {
    return tables.scalar;
}

void build_fft_order() {
    for (int a = 0; a < 64; ++a) fft_order_64[a] = order16(a);
    for (int a = 0; a < 512; ++a) {
        const int q = a & 3, d = a >> 2;
        fft_order_512[a] = q < 3 ? 128 * q + order128(d) : 384 + order128((d + 1) & 127);
    }
}

#if FILTERBANK_SSE2

namespace {

using namespace fft_kernel;

// Four lanes of float with the operators the kernels use.
struct f4 {
    __m128 v;
    f4() = default;
    f4(__m128 x) : v(x) {}
    explicit f4(float x) : v(_mm_set1_ps(x)) {}
};
inline f4 operator+(f4 a, f4 b) {
    return _mm_add_ps(a.v, b.v);
}
inline f4 operator-(f4 a, f4 b) {
    return _mm_sub_ps(a.v, b.v);
}
inline f4 operator*(f4 a, f4 b) {
    return _mm_mul_ps(a.v, b.v);
}
inline f4 operator-(f4 a) {
    return _mm_xor_ps(a.v, _mm_set1_ps(-0.0f));
}

// (re, im) pairs exchanged.
inline __m128 swap_pairs(__m128 a) {
    return _mm_shuffle_ps(a, a, _MM_SHUFFLE(2, 3, 0, 1));
}
// Sign flip of the imaginary lanes.
inline __m128 neg_im(__m128 a) {
    return _mm_xor_ps(a, _mm_setr_ps(0.0f, -0.0f, 0.0f, -0.0f));
}

void forward_pass(float *p, int l, const float (*tw)[4], const pair_twiddles *pt) {
    forward_butterfly(p, l, 0, nullptr);
    for (int k = 1; k + 1 < l; k += 2, ++pt) {
        float *p0 = p + 2 * k, *p1 = p0 + 2 * l, *p2 = p1 + 2 * l, *p3 = p2 + 2 * l;
        const __m128 x0 = _mm_loadu_ps(p0), x1 = _mm_loadu_ps(p1);
        const __m128 x2 = _mm_loadu_ps(p2), x3 = _mm_loadu_ps(p3);
        const __m128 a = _mm_add_ps(x0, x2), b = _mm_add_ps(x1, x3);
        const __m128 d = _mm_sub_ps(x0, x2), e = _mm_sub_ps(x1, x3);
        const __m128 t = _mm_sub_ps(a, b);
        const __m128 nje = neg_im(swap_pairs(e)); // -jE
        const __m128 u = _mm_add_ps(d, nje), v = _mm_sub_ps(d, nje);
        const __m128 c1 = _mm_load_ps(pt->c1), s1 = _mm_load_ps(pt->s1);
        const __m128 c2 = _mm_load_ps(pt->c2), s2 = _mm_load_ps(pt->s2);
        _mm_storeu_ps(p0, _mm_add_ps(a, b));
        _mm_storeu_ps(p2, _mm_add_ps(_mm_mul_ps(t, c2), _mm_mul_ps(swap_pairs(t), s2)));
        _mm_storeu_ps(p1, _mm_add_ps(_mm_mul_ps(u, c1), _mm_mul_ps(swap_pairs(u), s1)));
        _mm_storeu_ps(p3, _mm_sub_ps(_mm_mul_ps(v, c1), _mm_mul_ps(swap_pairs(v), s1)));
    }
    forward_butterfly(p, l, l - 1, tw[l - 2]);
}

// The middle butterflies of an inverse pass from butterfly k on (k odd, pt its pair).
void inverse_middle(float *p, int l, int k, const pair_twiddles *pt) {
    for (; k + 1 < l; k += 2, ++pt) {
        float *p0 = p + 2 * k, *p1 = p0 + 2 * l, *p2 = p1 + 2 * l, *p3 = p2 + 2 * l;
        const __m128 x1 = _mm_loadu_ps(p1), x2 = _mm_loadu_ps(p2), x3 = _mm_loadu_ps(p3);
        const __m128 c1 = _mm_load_ps(pt->c1), s1 = _mm_load_ps(pt->s1);
        const __m128 c2 = _mm_load_ps(pt->c2), s2 = _mm_load_ps(pt->s2);
        const __m128 t0 = _mm_loadu_ps(p0);
        const __m128 t1 = _mm_sub_ps(_mm_mul_ps(x1, c1), _mm_mul_ps(swap_pairs(x1), s1));
        const __m128 t2 = _mm_sub_ps(_mm_mul_ps(x2, c2), _mm_mul_ps(swap_pairs(x2), s2));
        const __m128 t3 = _mm_add_ps(_mm_mul_ps(x3, c1), _mm_mul_ps(swap_pairs(x3), s1));
        const __m128 a = _mm_add_ps(t0, t2), m = _mm_sub_ps(t0, t2);
        const __m128 q = _mm_add_ps(t1, t3), r = _mm_sub_ps(t1, t3);
        const __m128 jr = neg_im(swap_pairs(r)); // -j(t1 - t3)
        _mm_storeu_ps(p0, _mm_add_ps(a, q));
        _mm_storeu_ps(p2, _mm_sub_ps(a, q));
        _mm_storeu_ps(p1, _mm_sub_ps(m, jr));
        _mm_storeu_ps(p3, _mm_add_ps(m, jr));
    }
}

// The pass with the middle butterflies eight or four at a time as far as the level allows, the
// rest two at a time.
void inverse_pass_at(float *p, int l, const float (*tw)[4], const pair_twiddles *pt,
                     const octet_twiddles *octets, vector_level level) {
    inverse_butterfly(p, l, 0, nullptr);
    int k = 1; // odd: butterflies k and k + 1 are pair (k - 1) / 2
#if AACPLUG_FFT_AVX512
    if (level == vector_level::avx512) {
        const int n = (l - 2) / 8;
        fft_inverse_butterflies_avx512(p, l, octets, n);
        k += 8 * n;
    }
#endif
#if AACPLUG_FFT_AVX2
    if (level != vector_level::sse2) {
        const int n = (l - 1 - k) / 4;
        fft_inverse_butterflies_avx2(p + 2 * (k - 1), l,
                                     reinterpret_cast<const float *>(pt + (k - 1) / 2), n);
        k += 4 * n;
    }
#endif
    inverse_middle(p, l, k, pt + (k - 1) / 2);
    inverse_butterfly(p, l, l - 1, tw[l - 2]);
}

// N-point kernel on four consecutive blocks of N complex values, one block per lane. Rows of four
// floats (two complex values) from the four blocks are transposed into lanes and back.
template <bool Inverse, int N> void kernel_x4(float *p) {
    cpx<f4> x[N], r[N];
    for (int j = 0; j < N; j += 2) {
        __m128 a0 = _mm_loadu_ps(p + 2 * j), a1 = _mm_loadu_ps(p + 2 * N + 2 * j);
        __m128 a2 = _mm_loadu_ps(p + 4 * N + 2 * j), a3 = _mm_loadu_ps(p + 6 * N + 2 * j);
        _MM_TRANSPOSE4_PS(a0, a1, a2, a3);
        // The inverse DFT is the forward DFT with real and imaginary parts exchanged.
        x[j] = Inverse ? cpx<f4>{a1, a0} : cpx<f4>{a0, a1};
        x[j + 1] = Inverse ? cpx<f4>{a3, a2} : cpx<f4>{a2, a3};
    }
    if constexpr (N == 16)
        dft16(x, 1, r);
    else
        dft32(x, r);
    for (int j = 0; j < N; j += 2) {
        __m128 a0 = Inverse ? r[j].im.v : r[j].re.v, a1 = Inverse ? r[j].re.v : r[j].im.v;
        __m128 a2 = Inverse ? r[j + 1].im.v : r[j + 1].re.v;
        __m128 a3 = Inverse ? r[j + 1].re.v : r[j + 1].im.v;
        _MM_TRANSPOSE4_PS(a0, a1, a2, a3);
        _mm_storeu_ps(p + 2 * j, a0);
        _mm_storeu_ps(p + 2 * N + 2 * j, a1);
        _mm_storeu_ps(p + 4 * N + 2 * j, a2);
        _mm_storeu_ps(p + 6 * N + 2 * j, a3);
    }
}

} // namespace

void fft_forward(float *buffer, int m) {
    const fft_twiddle_tables &t = tables.scalar;
    if (m == 64) {
        forward_pass(buffer, 16, t.tw64, tables.pairs64);
        kernel_x4<false, 16>(buffer);
    } else if (m == 512) {
        forward_pass(buffer, 128, t.tw512, tables.pairs512);
        for (int q = 0; q < 4; ++q) {
            float *b = buffer + 256 * q;
            forward_pass(b, 32, t.tw128, tables.pairs128);
            kernel_x4<false, 32>(b);
        }
    }
}

void fft_inverse(float *buffer, int m) {
    fft_inverse_at(buffer, m, best_vector_level());
}

namespace {

// The radix-4 passes of the 512-point inverse FFT after its 32-point kernels.
void inverse_passes_512(float *buffer, vector_level level) {
    const fft_twiddle_tables &t = tables.scalar;
#if AACPLUG_FFT_AVX512
    const octet_twiddles *octets128 = tables.octets128, *octets512 = tables.octets512;
#else
    const octet_twiddles *octets128 = nullptr, *octets512 = nullptr;
#endif
    for (int q = 0; q < 4; ++q)
        inverse_pass_at(buffer + 256 * q, 32, t.tw128, tables.pairs128, octets128, level);
    inverse_pass_at(buffer, 128, t.tw512, tables.pairs512, octets512, level);
}

} // namespace

void fft_inverse_at(float *buffer, int m, vector_level level) {
    const fft_twiddle_tables &t = tables.scalar;
#if AACPLUG_FFT_AVX512
    const octet_twiddles *octets64 = tables.octets64;
#else
    const octet_twiddles *octets64 = nullptr;
#endif
    if (m == 64) {
        kernel_x4<true, 16>(buffer);
        inverse_pass_at(buffer, 16, t.tw64, tables.pairs64, octets64, level);
        return;
    }
    if (m != 512) return;
    if (level == vector_level::sse2) {
        for (int q = 0; q < 4; ++q) kernel_x4<true, 32>(buffer + 256 * q);
    } else {
#if AACPLUG_FFT_AVX512
        if (level == vector_level::avx512) {
            fft_kernel32_inverse_x16_avx512(buffer);
        } else
#endif
        {
            // Eight blocks of 32 at a time: quarters 0 and 1, then 2 and 3.
#if AACPLUG_FFT_AVX2
            fft_kernel32_inverse_x8_avx2(buffer);
            fft_kernel32_inverse_x8_avx2(buffer + 512);
#else
            for (int q = 0; q < 4; ++q) kernel_x4<true, 32>(buffer + 256 * q);
#endif
        }
    }
    inverse_passes_512(buffer, level);
}

#if AACPLUG_FFT_AVX2
void fft_inverse_columns_avx2(float *buffer) {
    fft_kernel32_inverse_columns_x8_avx2(buffer);
    fft_kernel32_inverse_columns_x8_avx2(buffer + 512);
    inverse_passes_512(buffer, vector_level::avx2);
}
#endif

#if AACPLUG_FFT_AVX512
void fft_inverse_columns_avx512(float *buffer) {
    fft_kernel32_inverse_columns_avx512(buffer);
    inverse_passes_512(buffer, vector_level::avx512);
}

void fft_inverse_64_x4_columns_avx512(float *buffer) {
    fft_kernel16_inverse_columns_avx512(buffer);
    for (int t = 0; t < 4; ++t)
        inverse_pass_at(buffer + 128 * t, 16, tables.scalar.tw64, tables.pairs64, tables.octets64,
                        vector_level::avx512);
}
#endif

#else

void fft_forward(float *buffer, int m) {
    fft_forward_reference(buffer, m);
}
void fft_inverse(float *buffer, int m) {
    fft_inverse_reference(buffer, m);
}
void fft_inverse_at(float *buffer, int m, vector_level) {
    fft_inverse_reference(buffer, m);
}

#endif
