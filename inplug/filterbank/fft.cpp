// Complex FFTs of 64 and 512 points on interleaved (re, im) floats.
//
// Forward: decimation in frequency. Each radix-4 pass splits a block of 4L values into four
// quarters whose L-point transforms give the frequencies 4d, 4d + 1, 4d + 2 and 4d + 3. The fourth
// quarter is turned by w^-k rather than w^3k (conjugate pair), which moves frequency 4d + 3 to
// index d + 1 of its quarter; the order tables absorb that and the quarter layout, so no reordering
// pass runs. The innermost 16- and 32-point transforms are straight-line split-radix kernels that
// take and leave natural order. Inverse: the same steps mirrored (decimation in time).
//
// The radix-4 twiddles are computed once at start-up in double and stored as float.
#include "filterbank/fft.h"

#include <cmath>
#include <numbers>

int32_t fft_order_64[64];
int32_t fft_order_512[512];

namespace {

// Radix-4 twiddles of one pass length M: entry k - 1 holds cos a, sin a, cos 2a, sin 2a with
// a = 2 pi k / M, for k = 1 .. M/4 - 1 (k = 0 needs no multiplication).
struct fft_tables {
    float tw64[15][4];
    float tw128[31][4];
    float tw512[127][4];
};

void fill_twiddles(float (*tw)[4], int m) {
    for (int k = 1; k < m / 4; ++k) {
        const double a = 2.0 * std::numbers::pi * k / m;
        tw[k - 1][0] = static_cast<float>(std::cos(a));
        tw[k - 1][1] = static_cast<float>(std::sin(a));
        tw[k - 1][2] = static_cast<float>(std::cos(2.0 * a));
        tw[k - 1][3] = static_cast<float>(std::sin(2.0 * a));
    }
}

fft_tables make_fft_tables() {
    fft_tables t{};
    fill_twiddles(t.tw64, 64);
    fill_twiddles(t.tw128, 128);
    fill_twiddles(t.tw512, 512);
    // The order tables are also filled at every open; filling them here makes the transforms
    // usable before the first open.
    build_fft_order();
    return t;
}

const fft_tables tables = make_fft_tables();

// Kernel constants.
constexpr float C1 = 0.980785280403230449f; // cos(pi/16)
constexpr float S1 = 0.195090322016128268f; // sin(pi/16)
constexpr float S3 = 0.555570233019602225f; // sin(3pi/16)
constexpr float C3 = 0.831469612302545237f; // cos(3pi/16)
constexpr float C8 = 0.923879532511286756f; // cos(pi/8)
constexpr float S8 = 0.382683432365089772f; // sin(pi/8)
constexpr float R2 = 0.707106781186547524f; // sqrt(1/2)

struct cpx {
    float re, im;
};

inline cpx operator+(cpx a, cpx b) {
    return {a.re + b.re, a.im + b.im};
}
inline cpx operator-(cpx a, cpx b) {
    return {a.re - b.re, a.im - b.im};
}
inline cpx neg(cpx a) {
    return {-a.re, -a.im};
}
// -j a
inline cpx mul_nj(cpx a) {
    return {a.im, -a.re};
}
// a e^(-j t) with c = cos t, s = sin t
inline cpx rot(cpx a, float c, float s) {
    return {a.re * c + a.im * s, a.im * c - a.re * s};
}
// a e^(-j pi/4)
inline cpx rot_q1(cpx a) {
    return {(a.re + a.im) * R2, (a.im - a.re) * R2};
}
// a e^(-j 3pi/4)
inline cpx rot_q3(cpx a) {
    return {(a.im - a.re) * R2, -(a.re + a.im) * R2};
}

// Split-radix butterfly of an N-point DIT step: u0 = U[k], u1 = U[k + N/4] from the N/2-point
// transform of the even samples, a = w^k Z[k] and b = w^3k Z'[k] from the N/4-point transforms of
// samples 4n + 1 and 4n + 3; gives outputs k, k + N/4, k + N/2, k + 3N/4 (12 additions).
inline void split(cpx u0, cpx u1, cpx a, cpx b, cpx &x0, cpx &x1, cpx &x2, cpx &x3) {
    const cpx s = a + b;
    const cpx d = mul_nj(a - b);
    x0 = u0 + s;
    x2 = u0 - s;
    x1 = u1 + d;
    x3 = u1 - d;
}

struct v4 {
    cpx x[4];
};
struct v8 {
    cpx x[8];
};
struct v16 {
    cpx x[16];
};
struct v32 {
    cpx x[32];
};

// 16 additions.
inline v4 dft4(cpx x0, cpx x1, cpx x2, cpx x3) {
    const cpx t0 = x0 + x2, t1 = x0 - x2, t2 = x1 + x3, t3 = mul_nj(x1 - x3);
    return {{t0 + t2, t1 + t3, t0 - t2, t1 - t3}};
}

// 52 additions, 4 multiplications.
inline v8 dft8(const cpx *x, int st) {
    const v4 u = dft4(x[0], x[2 * st], x[4 * st], x[6 * st]);
    const cpx z0 = x[st] + x[5 * st], z1 = x[st] - x[5 * st];
    const cpx y0 = x[3 * st] + x[7 * st], y1 = x[3 * st] - x[7 * st];
    v8 r;
    split(u.x[0], u.x[2], z0, y0, r.x[0], r.x[2], r.x[4], r.x[6]);
    split(u.x[1], u.x[3], rot_q1(z1), rot_q3(y1), r.x[1], r.x[3], r.x[5], r.x[7]);
    return r;
}

// 144 additions, 24 multiplications.
inline v16 dft16(const cpx *x, int st) {
    const v8 u = dft8(x, 2 * st);
    const v4 z = dft4(x[st], x[5 * st], x[9 * st], x[13 * st]);
    const v4 y = dft4(x[3 * st], x[7 * st], x[11 * st], x[15 * st]);
    v16 r;
    cpx *o = r.x;
    split(u.x[0], u.x[4], z.x[0], y.x[0], o[0], o[4], o[8], o[12]);
    split(u.x[1], u.x[5], rot(z.x[1], C8, S8), rot(y.x[1], S8, C8), o[1], o[5], o[9], o[13]);
    split(u.x[2], u.x[6], rot_q1(z.x[2]), rot_q3(y.x[2]), o[2], o[6], o[10], o[14]);
    split(u.x[3], u.x[7], rot(z.x[3], S8, C8), neg(rot(y.x[3], C8, S8)), o[3], o[7], o[11], o[15]);
    return r;
}

// 372 additions, 84 multiplications.
inline v32 dft32(const cpx *x) {
    const v16 u = dft16(x, 2);
    const v8 z = dft8(x + 1, 4);
    const v8 y = dft8(x + 3, 4);
    v32 r;
    cpx *o = r.x;
    const cpx *uu = u.x, *zz = z.x, *yy = y.x;
    split(uu[0], uu[8], zz[0], yy[0], o[0], o[8], o[16], o[24]);
    split(uu[1], uu[9], rot(zz[1], C1, S1), rot(yy[1], C3, S3), o[1], o[9], o[17], o[25]);
    split(uu[2], uu[10], rot(zz[2], C8, S8), rot(yy[2], S8, C8), o[2], o[10], o[18], o[26]);
    split(uu[3], uu[11], rot(zz[3], C3, S3), mul_nj(rot(yy[3], C1, S1)), o[3], o[11], o[19], o[27]);
    split(uu[4], uu[12], rot_q1(zz[4]), rot_q3(yy[4]), o[4], o[12], o[20], o[28]);
    split(uu[5], uu[13], rot(zz[5], S3, C3), neg(rot(yy[5], C1, -S1)), o[5], o[13], o[21], o[29]);
    split(uu[6], uu[14], rot(zz[6], S8, C8), neg(rot(yy[6], C8, S8)), o[6], o[14], o[22], o[30]);
    split(uu[7], uu[15], rot(zz[7], S1, C1), neg(rot(yy[7], S3, C3)), o[7], o[15], o[23], o[31]);
    return r;
}

// The inverse DFT is the forward DFT with real and imaginary parts exchanged on the way in and on
// the way out, so one kernel serves both directions.
template <bool Inverse, int N> inline void load(const float *p, cpx *x) {
    for (int i = 0; i < N; ++i) {
        if constexpr (Inverse)
            x[i] = {p[2 * i + 1], p[2 * i]};
        else
            x[i] = {p[2 * i], p[2 * i + 1]};
    }
}

template <bool Inverse, int N> inline void store(float *p, const cpx *x) {
    for (int i = 0; i < N; ++i) {
        if constexpr (Inverse) {
            p[2 * i] = x[i].im;
            p[2 * i + 1] = x[i].re;
        } else {
            p[2 * i] = x[i].re;
            p[2 * i + 1] = x[i].im;
        }
    }
}

template <bool Inverse> void kernel16(float *p) {
    cpx x[16];
    load<Inverse, 16>(p, x);
    const v16 r = dft16(x, 1);
    store<Inverse, 16>(p, r.x);
}

template <bool Inverse> void kernel32(float *p) {
    cpx x[32];
    load<Inverse, 32>(p, x);
    const v32 r = dft32(x);
    store<Inverse, 32>(p, r.x);
}

// Forward radix-4 pass over 4L values with the twiddles of M = 4L.
void forward_pass(float *p, int l, const float (*tw)[4]) {
    float *p0 = p, *p1 = p + 2 * l, *p2 = p + 4 * l, *p3 = p + 6 * l;
    {
        const float ar = p0[0] + p2[0], ai = p0[1] + p2[1];
        const float br = p1[0] + p3[0], bi = p1[1] + p3[1];
        const float dr = p0[0] - p2[0], di = p0[1] - p2[1];
        const float er = p1[0] - p3[0], ei = p1[1] - p3[1];
        p0[0] = ar + br;
        p0[1] = ai + bi;
        p2[0] = ar - br;
        p2[1] = ai - bi;
        p1[0] = dr + ei;
        p1[1] = di - er;
        p3[0] = dr - ei;
        p3[1] = di + er;
    }
    for (int k = 1; k < l; ++k) {
        const float c1 = tw[k - 1][0], s1 = tw[k - 1][1], c2 = tw[k - 1][2], s2 = tw[k - 1][3];
        const int i = 2 * k;
        const float ar = p0[i] + p2[i], ai = p0[i + 1] + p2[i + 1];
        const float br = p1[i] + p3[i], bi = p1[i + 1] + p3[i + 1];
        const float dr = p0[i] - p2[i], di = p0[i + 1] - p2[i + 1];
        const float er = p1[i] - p3[i], ei = p1[i + 1] - p3[i + 1];
        // (A - B) w^2k, (D - jE) w^k, (D + jE) w^-k with w = e^(-j 2pi/M)
        const float tr = ar - br, ti = ai - bi;
        const float ur = dr + ei, ui = di - er;
        const float vr = dr - ei, vi = di + er;
        p0[i] = ar + br;
        p0[i + 1] = ai + bi;
        p2[i] = tr * c2 + ti * s2;
        p2[i + 1] = ti * c2 - tr * s2;
        p1[i] = ur * c1 + ui * s1;
        p1[i + 1] = ui * c1 - ur * s1;
        p3[i] = vr * c1 - vi * s1;
        p3[i + 1] = vi * c1 + vr * s1;
    }
}

// Inverse radix-4 pass over 4L values: the quarters are turned by w^-k, w^-2k and w^k and combined.
void inverse_pass(float *p, int l, const float (*tw)[4]) {
    float *p0 = p, *p1 = p + 2 * l, *p2 = p + 4 * l, *p3 = p + 6 * l;
    {
        const float ar = p0[0] + p2[0], ai = p0[1] + p2[1];
        const float mr = p0[0] - p2[0], mi = p0[1] - p2[1];
        const float qr = p1[0] + p3[0], qi = p1[1] + p3[1];
        const float rr = p1[0] - p3[0], ri = p1[1] - p3[1];
        p0[0] = ar + qr;
        p0[1] = ai + qi;
        p2[0] = ar - qr;
        p2[1] = ai - qi;
        p1[0] = mr - ri;
        p1[1] = mi + rr;
        p3[0] = mr + ri;
        p3[1] = mi - rr;
    }
    for (int k = 1; k < l; ++k) {
        const float c1 = tw[k - 1][0], s1 = tw[k - 1][1], c2 = tw[k - 1][2], s2 = tw[k - 1][3];
        const int i = 2 * k;
        const float t0r = p0[i], t0i = p0[i + 1];
        const float t1r = p1[i] * c1 - p1[i + 1] * s1, t1i = p1[i + 1] * c1 + p1[i] * s1;
        const float t2r = p2[i] * c2 - p2[i + 1] * s2, t2i = p2[i + 1] * c2 + p2[i] * s2;
        const float t3r = p3[i] * c1 + p3[i + 1] * s1, t3i = p3[i + 1] * c1 - p3[i] * s1;
        const float ar = t0r + t2r, ai = t0i + t2i;
        const float mr = t0r - t2r, mi = t0i - t2i;
        const float qr = t1r + t3r, qi = t1i + t3i;
        const float rr = t1r - t3r, ri = t1i - t3i;
        p0[i] = ar + qr;
        p0[i + 1] = ai + qi;
        p2[i] = ar - qr;
        p2[i + 1] = ai - qi;
        p1[i] = mr - ri;
        p1[i + 1] = mi + rr;
        p3[i] = mr + ri;
        p3[i + 1] = mi - rr;
    }
}

// Position of frequency a = 4d + q after one radix-4 pass over 4L = 64 or 128 values followed by
// natural-order kernels: quarter q at index d, quarter 3 at index d + 1 (cyclically).
int order16(int a) {
    return (a & 3) < 3 ? 16 * (a & 3) + (a >> 2) : 48 + (((a >> 2) + 1) & 15);
}
int order128(int a) {
    return (a & 3) < 3 ? 32 * (a & 3) + (a >> 2) : 96 + (((a >> 2) + 1) & 31);
}

} // namespace

void build_fft_order() {
    for (int a = 0; a < 64; ++a) fft_order_64[a] = order16(a);
    for (int a = 0; a < 512; ++a) {
        const int q = a & 3, d = a >> 2;
        fft_order_512[a] = q < 3 ? 128 * q + order128(d) : 384 + order128((d + 1) & 127);
    }
}

void fft_forward(float *buffer, int m) {
    if (m == 64) {
        forward_pass(buffer, 16, tables.tw64);
        for (int q = 0; q < 4; ++q) kernel16<false>(buffer + 32 * q);
    } else if (m == 512) {
        forward_pass(buffer, 128, tables.tw512);
        for (int q = 0; q < 4; ++q) {
            float *b = buffer + 256 * q;
            forward_pass(b, 32, tables.tw128);
            for (int r = 0; r < 4; ++r) kernel32<false>(b + 64 * r);
        }
    }
}

void fft_inverse(float *buffer, int m) {
    if (m == 64) {
        for (int q = 0; q < 4; ++q) kernel16<true>(buffer + 32 * q);
        inverse_pass(buffer, 16, tables.tw64);
    } else if (m == 512) {
        for (int q = 0; q < 4; ++q) {
            float *b = buffer + 256 * q;
            for (int r = 0; r < 4; ++r) kernel32<true>(b + 64 * r);
            inverse_pass(b, 32, tables.tw128);
        }
        inverse_pass(buffer, 128, tables.tw512);
    }
}
