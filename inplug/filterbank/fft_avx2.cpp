// The FFT forms of the AVX2 level: 32-point kernels on eight blocks at once, pass butterflies four
// at a time, then two; and the 512-point inverse into the split layout, eight butterflies per
// vector. Built for AVX2 (see CMakeLists.txt); reached only through fft_forms_at.
#include "filterbank/float_rules.h"

#include "filterbank/fft_lanes.h"
#include "filterbank/fft_wide.h"

namespace {

// Eight inverse radix-4 butterflies of inverse_butterfly on rows held in registers: real parts
// r[0..3], imaginary parts i[0..3], turned by the split-layout twiddles at t + k0, in place. The
// step holding butterfly 0 (k0 = 0) takes that one's values unturned, as the scalar one does.
template <int L>
inline void butterfly_rows(__m256 *r, __m256 *i, const split_twiddles<L> &t, int k0) {
    const __m256 c1 = _mm256_load_ps(t.c1 + k0), s1 = _mm256_load_ps(t.s1 + k0);
    const __m256 c2 = _mm256_load_ps(t.c2 + k0), s2 = _mm256_load_ps(t.s2 + k0);
    const __m256 x1r = r[1], x1i = i[1], x2r = r[2], x2i = i[2], x3r = r[3], x3i = i[3];
    __m256 t1r = _mm256_sub_ps(_mm256_mul_ps(x1r, c1), _mm256_mul_ps(x1i, s1));
    __m256 t1i = _mm256_add_ps(_mm256_mul_ps(x1i, c1), _mm256_mul_ps(x1r, s1));
    __m256 t2r = _mm256_sub_ps(_mm256_mul_ps(x2r, c2), _mm256_mul_ps(x2i, s2));
    __m256 t2i = _mm256_add_ps(_mm256_mul_ps(x2i, c2), _mm256_mul_ps(x2r, s2));
    __m256 t3r = _mm256_add_ps(_mm256_mul_ps(x3r, c1), _mm256_mul_ps(x3i, s1));
    __m256 t3i = _mm256_sub_ps(_mm256_mul_ps(x3i, c1), _mm256_mul_ps(x3r, s1));
    if (k0 == 0) {
        t1r = _mm256_blend_ps(t1r, x1r, 1);
        t1i = _mm256_blend_ps(t1i, x1i, 1);
        t2r = _mm256_blend_ps(t2r, x2r, 1);
        t2i = _mm256_blend_ps(t2i, x2i, 1);
        t3r = _mm256_blend_ps(t3r, x3r, 1);
        t3i = _mm256_blend_ps(t3i, x3i, 1);
    }
    const __m256 x0r = r[0], x0i = i[0];
    const __m256 ar = _mm256_add_ps(x0r, t2r), ai = _mm256_add_ps(x0i, t2i);
    const __m256 mr = _mm256_sub_ps(x0r, t2r), mi = _mm256_sub_ps(x0i, t2i);
    const __m256 qr = _mm256_add_ps(t1r, t3r), qi = _mm256_add_ps(t1i, t3i);
    const __m256 rr = _mm256_sub_ps(t1r, t3r), ri = _mm256_sub_ps(t1i, t3i);
    r[0] = _mm256_add_ps(ar, qr);
    i[0] = _mm256_add_ps(ai, qi);
    r[2] = _mm256_sub_ps(ar, qr);
    i[2] = _mm256_sub_ps(ai, qi);
    r[1] = _mm256_sub_ps(mr, ri);
    i[1] = _mm256_add_ps(mi, rr);
    r[3] = _mm256_add_ps(mr, ri);
    i[3] = _mm256_sub_ps(mi, rr);
}

// The inverse 32-point kernel of the eight blocks of a columns group at p (entries with their
// halves exchanged, so the kernel's input as it stands), then the first radix-4 pass (quarter
// length 32) over each four blocks, its result over the group's input in the split layout: block
// b's values j0 .. j0 + 7 in the row at p + 64 b + 2 j0. The pass's butterflies j0 .. j0 + 7 take
// exactly the eight rows one transposition leaves in registers, so they run there, saving a load
// and a store of every row.
void kernel_columns_split(float *p, const split_twiddles<32> &t) {
    static_assert(sizeof(cpx<f8>) == 64);
    cpx<f8> r[32];
    dft32(reinterpret_cast<const cpx<f8> *>(p), r);
    for (int j0 = 0; j0 < 32; j0 += 8) {
        __m256 re[8], im[8];
        for (int l = 0; l < 8; ++l) {
            re[l] = r[j0 + split_lane_value[l]].im.v;
            im[l] = r[j0 + split_lane_value[l]].re.v;
        }
        transpose8(re);
        transpose8(im);
        butterfly_rows(re, im, t, j0);
        butterfly_rows(re + 4, im + 4, t, j0);
        for (int b = 0; b < 8; ++b) {
            _mm256_storeu_ps(p + 64 * b + 2 * j0, re[b]);
            _mm256_storeu_ps(p + 64 * b + 2 * j0 + 8, im[b]);
        }
    }
}

// The inverse radix-4 butterfly of inverse_butterfly on whole vectors of real (r) and imaginary
// (i) parts at p0 .. p3, turned by (c1, s1), (c2, s2) unless Plain (butterfly 0).
template <bool Plain>
inline void butterfly_vectors(float *p0, float *p1, float *p2, float *p3, int im, __m256 c1,
                              __m256 s1, __m256 c2, __m256 s2) {
    __m256 t1r = _mm256_loadu_ps(p1), t1i = _mm256_loadu_ps(p1 + im);
    __m256 t2r = _mm256_loadu_ps(p2), t2i = _mm256_loadu_ps(p2 + im);
    __m256 t3r = _mm256_loadu_ps(p3), t3i = _mm256_loadu_ps(p3 + im);
    if constexpr (!Plain) {
        const __m256 x1r = t1r, x1i = t1i, x2r = t2r, x2i = t2i, x3r = t3r, x3i = t3i;
        t1r = _mm256_sub_ps(_mm256_mul_ps(x1r, c1), _mm256_mul_ps(x1i, s1));
        t1i = _mm256_add_ps(_mm256_mul_ps(x1i, c1), _mm256_mul_ps(x1r, s1));
        t2r = _mm256_sub_ps(_mm256_mul_ps(x2r, c2), _mm256_mul_ps(x2i, s2));
        t2i = _mm256_add_ps(_mm256_mul_ps(x2i, c2), _mm256_mul_ps(x2r, s2));
        t3r = _mm256_add_ps(_mm256_mul_ps(x3r, c1), _mm256_mul_ps(x3i, s1));
        t3i = _mm256_sub_ps(_mm256_mul_ps(x3i, c1), _mm256_mul_ps(x3r, s1));
    }
    const __m256 x0r = _mm256_loadu_ps(p0), x0i = _mm256_loadu_ps(p0 + im);
    const __m256 ar = _mm256_add_ps(x0r, t2r), ai = _mm256_add_ps(x0i, t2i);
    const __m256 mr = _mm256_sub_ps(x0r, t2r), mi = _mm256_sub_ps(x0i, t2i);
    const __m256 qr = _mm256_add_ps(t1r, t3r), qi = _mm256_add_ps(t1i, t3i);
    const __m256 rr = _mm256_sub_ps(t1r, t3r), ri = _mm256_sub_ps(t1i, t3i);
    _mm256_storeu_ps(p0, _mm256_add_ps(ar, qr));
    _mm256_storeu_ps(p0 + im, _mm256_add_ps(ai, qi));
    _mm256_storeu_ps(p2, _mm256_sub_ps(ar, qr));
    _mm256_storeu_ps(p2 + im, _mm256_sub_ps(ai, qi));
    _mm256_storeu_ps(p1, _mm256_sub_ps(mr, ri));
    _mm256_storeu_ps(p1 + im, _mm256_add_ps(mi, rr));
    _mm256_storeu_ps(p3, _mm256_add_ps(mr, ri));
    _mm256_storeu_ps(p3 + im, _mm256_sub_ps(mi, rr));
}

// One inverse radix-4 pass of quarter length L over the 4L values (in the split layout) at p,
// eight butterflies per step.
template <int L> void inverse_pass_split(float *p, const split_twiddles<L> &t) {
    for (int k0 = 0; k0 < L; k0 += 8) {
        float *const p0 = p + 2 * k0;
        __m256 re[4], im[4];
        for (int n = 0; n < 4; ++n) {
            re[n] = _mm256_loadu_ps(p0 + 2 * L * n);
            im[n] = _mm256_loadu_ps(p0 + 2 * L * n + 8);
        }
        butterfly_rows(re, im, t, k0);
        for (int n = 0; n < 4; ++n) {
            _mm256_storeu_ps(p0 + 2 * L * n, re[n]);
            _mm256_storeu_ps(p0 + 2 * L * n + 8, im[n]);
        }
    }
}

} // namespace

void fft_inverse_64_x8_lanes_avx2(float *buffer) {
    // The four 16-point kernels, value j of block q at entry 16 q + j.
    for (int q = 0; q < 4; ++q) {
        float *b = buffer + 256 * q;
        cpx<f8> x[16], r[16];
        for (int j = 0; j < 16; ++j) x[j] = cpx<f8>{f8::load(b + 16 * j + 8), f8::load(b + 16 * j)};
        dft16(x, 1, r);
        for (int j = 0; j < 16; ++j) {
            _mm256_store_ps(b + 16 * j, r[j].im.v);
            _mm256_store_ps(b + 16 * j + 8, r[j].re.v);
        }
    }
    // The pass of quarter length 16, each butterfly's twiddles broadcast to the eight transforms.
    const float(*tw)[4] = fft_twiddles().tw64;
    const __m256 none = _mm256_setzero_ps();
    butterfly_vectors<true>(buffer, buffer + 256, buffer + 512, buffer + 768, 8, none, none, none,
                            none);
    for (int k = 1; k < 16; ++k) {
        float *p0 = buffer + 16 * k;
        butterfly_vectors<false>(p0, p0 + 256, p0 + 512, p0 + 768, 8, _mm256_set1_ps(tw[k - 1][0]),
                                 _mm256_set1_ps(tw[k - 1][1]), _mm256_set1_ps(tw[k - 1][2]),
                                 _mm256_set1_ps(tw[k - 1][3]));
    }
}

void fft_inverse_avx2(float *buffer, int m) {
    inverse_fft<f8, f8, f4>(buffer, m);
}

void fft_inverse_512_columns_avx2(float *buffer) {
    kernel_columns_inverse<f8, 32>(buffer);
    kernel_columns_inverse<f8, 32>(buffer + 512);
    inverse_passes_512<f8, f4>(buffer);
}

void fft_inverse_512_split_avx2(float *buffer) {
    const fft_twiddle_tables &t = fft_twiddles();
    kernel_columns_split(buffer, t.split128);
    kernel_columns_split(buffer + 512, t.split128);
    inverse_pass_split(buffer, t.split512);
}
