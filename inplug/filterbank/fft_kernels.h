// Building blocks shared by the FFT's forms and its plain reference: the radix-4 twiddle tables and
// the straight-line split-radix 16- and 32-point DFTs, written once for any value type T with +,
// -, * and unary minus (float for one transform at a time, a vector of lanes for one transform per
// lane).
#pragma once

#include <cstdint>

// The twiddles of one pass of quarter length L in vector lanes: butterfly k (1 .. L - 1) takes
// floats 2(k - 1) and 2(k - 1) + 1, cos as (c, c) and sin as (s, -s), which turns an interleaved
// complex value. A vector of W floats covers W/2 butterflies from any k with k - 1 a multiple of
// W/2, aligned.
template <int L> struct lane_twiddles {
    alignas(64) float c1[2 * L];
    alignas(64) float s1[2 * L];
    alignas(64) float c2[2 * L];
    alignas(64) float s2[2 * L];
};

// Lane l of each eight-value row of the split layout (fft.h) holds value split_lane_value[l] of the
// row's eight: the order an in-lane shuffle of two interleaved vectors leaves real parts in.
constexpr int split_lane_value[8] = {0, 1, 4, 5, 2, 3, 6, 7};

// The twiddles of one pass of quarter length L for butterflies in the split layout: entry k0 + l
// (k0 a multiple of 8) holds butterfly k0 + split_lane_value[l]'s cos a, sin a, cos 2a, sin 2a, the
// floats of the scalar table; butterfly 0 holds 1, 0, 1, 0 (and is not turned at all).
template <int L> struct split_twiddles {
    alignas(32) float c1[L];
    alignas(32) float s1[L];
    alignas(32) float c2[L];
    alignas(32) float s2[L];
};

// Radix-4 twiddles of one pass length M = 4L: entry k - 1 holds cos a, sin a, cos 2a, sin 2a with
// a = 2 pi k / M, for k = 1 .. L - 1 (k = 0 needs no multiplication), and the same in lanes.
// Computed once at start-up in double and stored as float.
struct fft_twiddle_tables {
    float tw64[15][4];
    float tw128[31][4];
    float tw512[127][4];
    lane_twiddles<16> lanes64;
    lane_twiddles<32> lanes128;
    lane_twiddles<128> lanes512;
    split_twiddles<32> split128;
    split_twiddles<128> split512;
};

const fft_twiddle_tables &fft_twiddles();

// Internal linkage: the files built for a wider level include this too, and none of their code may
// stand in for code of the baseline build.
namespace fft_kernel {
namespace {

// Kernel constants.
constexpr float C1 = 0.980785280403230449f; // cos(pi/16)
constexpr float S1 = 0.195090322016128268f; // sin(pi/16)
constexpr float S3 = 0.555570233019602225f; // sin(3pi/16)
constexpr float C3 = 0.831469612302545237f; // cos(3pi/16)
constexpr float C8 = 0.923879532511286756f; // cos(pi/8)
constexpr float S8 = 0.382683432365089772f; // sin(pi/8)
constexpr float R2 = 0.707106781186547524f; // sqrt(1/2)

template <typename T> struct cpx { T re, im; };

template <typename T> inline cpx<T> operator+(cpx<T> a, cpx<T> b) {
    return {a.re + b.re, a.im + b.im};
}
template <typename T> inline cpx<T> operator-(cpx<T> a, cpx<T> b) {
    return {a.re - b.re, a.im - b.im};
}
template <typename T> inline cpx<T> neg(cpx<T> a) {
    return {-a.re, -a.im};
}
// -j a
template <typename T> inline cpx<T> mul_nj(cpx<T> a) {
    return {a.im, -a.re};
}
// a e^(-j t) with c = cos t, s = sin t
template <typename T> inline cpx<T> rot(cpx<T> a, float c, float s) {
    const T tc = T(c), ts = T(s);
    return {a.re * tc + a.im * ts, a.im * tc - a.re * ts};
}
// a e^(-j pi/4)
template <typename T> inline cpx<T> rot_q1(cpx<T> a) {
    const T r = T(R2);
    return {(a.re + a.im) * r, (a.im - a.re) * r};
}
// a e^(-j 3pi/4)
template <typename T> inline cpx<T> rot_q3(cpx<T> a) {
    const T r = T(R2);
    return {(a.im - a.re) * r, -(a.re + a.im) * r};
}

// Split-radix butterfly of an N-point DIT step: u0 = U[k], u1 = U[k + N/4] from the N/2-point
// transform of the even samples, a = w^k Z[k] and b = w^3k Z'[k] from the N/4-point transforms of
// samples 4n + 1 and 4n + 3; gives outputs k, k + N/4, k + N/2, k + 3N/4 (12 additions).
template <typename T>
inline void split(cpx<T> u0, cpx<T> u1, cpx<T> a, cpx<T> b, cpx<T> &x0, cpx<T> &x1, cpx<T> &x2,
                  cpx<T> &x3) {
    const cpx<T> s = a + b;
    const cpx<T> d = mul_nj(a - b);
    x0 = u0 + s;
    x2 = u0 - s;
    x1 = u1 + d;
    x3 = u1 - d;
}

// 16 additions. Inputs at stride st.
template <typename T> inline void dft4(const cpx<T> *x, int st, cpx<T> *r) {
    const cpx<T> t0 = x[0] + x[2 * st], t1 = x[0] - x[2 * st];
    const cpx<T> t2 = x[st] + x[3 * st], t3 = mul_nj(x[st] - x[3 * st]);
    r[0] = t0 + t2;
    r[1] = t1 + t3;
    r[2] = t0 - t2;
    r[3] = t1 - t3;
}

// 52 additions, 4 multiplications.
template <typename T> inline void dft8(const cpx<T> *x, int st, cpx<T> *r) {
    cpx<T> u[4];
    dft4(x, 2 * st, u);
    const cpx<T> z0 = x[st] + x[5 * st], z1 = x[st] - x[5 * st];
    const cpx<T> y0 = x[3 * st] + x[7 * st], y1 = x[3 * st] - x[7 * st];
    split(u[0], u[2], z0, y0, r[0], r[2], r[4], r[6]);
    split(u[1], u[3], rot_q1(z1), rot_q3(y1), r[1], r[3], r[5], r[7]);
}

// 144 additions, 24 multiplications.
template <typename T> inline void dft16(const cpx<T> *x, int st, cpx<T> *r) {
    cpx<T> u[8], z[4], y[4];
    dft8(x, 2 * st, u);
    dft4(x + st, 4 * st, z);
    dft4(x + 3 * st, 4 * st, y);
    split(u[0], u[4], z[0], y[0], r[0], r[4], r[8], r[12]);
    split(u[1], u[5], rot(z[1], C8, S8), rot(y[1], S8, C8), r[1], r[5], r[9], r[13]);
    split(u[2], u[6], rot_q1(z[2]), rot_q3(y[2]), r[2], r[6], r[10], r[14]);
    split(u[3], u[7], rot(z[3], S8, C8), neg(rot(y[3], C8, S8)), r[3], r[7], r[11], r[15]);
}

// 372 additions, 84 multiplications.
template <typename T> inline void dft32(const cpx<T> *x, cpx<T> *r) {
    cpx<T> u[16], z[8], y[8];
    dft16(x, 2, u);
    dft8(x + 1, 4, z);
    dft8(x + 3, 4, y);
    split(u[0], u[8], z[0], y[0], r[0], r[8], r[16], r[24]);
    split(u[1], u[9], rot(z[1], C1, S1), rot(y[1], C3, S3), r[1], r[9], r[17], r[25]);
    split(u[2], u[10], rot(z[2], C8, S8), rot(y[2], S8, C8), r[2], r[10], r[18], r[26]);
    split(u[3], u[11], rot(z[3], C3, S3), mul_nj(rot(y[3], C1, S1)), r[3], r[11], r[19], r[27]);
    split(u[4], u[12], rot_q1(z[4]), rot_q3(y[4]), r[4], r[12], r[20], r[28]);
    split(u[5], u[13], rot(z[5], S3, C3), neg(rot(y[5], C1, -S1)), r[5], r[13], r[21], r[29]);
    split(u[6], u[14], rot(z[6], S8, C8), neg(rot(y[6], C8, S8)), r[6], r[14], r[22], r[30]);
    split(u[7], u[15], rot(z[7], S1, C1), neg(rot(y[7], S3, C3)), r[7], r[15], r[23], r[31]);
}

// One butterfly k of the forward radix-4 pass over 4L values at p (w = e^(-j 2pi/M), M = 4L):
// k <- A + B, k + 2L <- (A - B) w^2k, k + L <- (D - jE) w^k, k + 3L <- (D + jE) w^-k with
// A = x0 + x2, B = x1 + x3, D = x0 - x2, E = x1 - x3. tw is the table entry of k, null for k = 0.
inline void forward_butterfly(float *p, int l, int k, const float *tw) {
    float *p0 = p + 2 * k, *p1 = p0 + 2 * l, *p2 = p1 + 2 * l, *p3 = p2 + 2 * l;
    const float ar = p0[0] + p2[0], ai = p0[1] + p2[1];
    const float br = p1[0] + p3[0], bi = p1[1] + p3[1];
    const float dr = p0[0] - p2[0], di = p0[1] - p2[1];
    const float er = p1[0] - p3[0], ei = p1[1] - p3[1];
    const float tr = ar - br, ti = ai - bi;
    const float ur = dr + ei, ui = di - er;
    const float vr = dr - ei, vi = di + er;
    p0[0] = ar + br;
    p0[1] = ai + bi;
    if (!tw) {
        p2[0] = tr;
        p2[1] = ti;
        p1[0] = ur;
        p1[1] = ui;
        p3[0] = vr;
        p3[1] = vi;
        return;
    }
    const float c1 = tw[0], s1 = tw[1], c2 = tw[2], s2 = tw[3];
    p2[0] = tr * c2 + ti * s2;
    p2[1] = ti * c2 - tr * s2;
    p1[0] = ur * c1 + ui * s1;
    p1[1] = ui * c1 - ur * s1;
    p3[0] = vr * c1 - vi * s1;
    p3[1] = vi * c1 + vr * s1;
}

// One butterfly k of the inverse radix-4 pass: t1..t3 = the values at k + L, k + 2L, k + 3L turned
// by w^-k, w^-2k and w^k; then k <- (t0 + t2) + (t1 + t3), k + 2L <- (t0 + t2) - (t1 + t3),
// k + L <- (t0 - t2) + j(t1 - t3), k + 3L <- (t0 - t2) - j(t1 - t3).
inline void inverse_butterfly(float *p, int l, int k, const float *tw) {
    float *p0 = p + 2 * k, *p1 = p0 + 2 * l, *p2 = p1 + 2 * l, *p3 = p2 + 2 * l;
    float t1r = p1[0], t1i = p1[1], t2r = p2[0], t2i = p2[1], t3r = p3[0], t3i = p3[1];
    if (tw) {
        const float c1 = tw[0], s1 = tw[1], c2 = tw[2], s2 = tw[3];
        t1r = p1[0] * c1 - p1[1] * s1;
        t1i = p1[1] * c1 + p1[0] * s1;
        t2r = p2[0] * c2 - p2[1] * s2;
        t2i = p2[1] * c2 + p2[0] * s2;
        t3r = p3[0] * c1 + p3[1] * s1;
        t3i = p3[1] * c1 - p3[0] * s1;
    }
    const float ar = p0[0] + t2r, ai = p0[1] + t2i;
    const float mr = p0[0] - t2r, mi = p0[1] - t2i;
    const float qr = t1r + t3r, qi = t1i + t3i;
    const float rr = t1r - t3r, ri = t1i - t3i;
    p0[0] = ar + qr;
    p0[1] = ai + qi;
    p2[0] = ar - qr;
    p2[1] = ai - qi;
    p1[0] = mr - ri;
    p1[1] = mi + rr;
    p3[0] = mr + ri;
    p3[1] = mi - rr;
}

} // namespace
} // namespace fft_kernel

// The plain FFT: the same passes and kernels, one value at a time. Same results as fft_forward
// and fft_inverse, float for float.
void fft_forward_reference(float *buffer, int m);
void fft_inverse_reference(float *buffer, int m);
