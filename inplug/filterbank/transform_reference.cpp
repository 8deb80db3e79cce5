// Plain forms of the IMDCT and MDCT with the running rotation, on the plain FFT.
#include "filterbank/float_rules.h"

#include "filterbank/transform_reference.h"

#include <cmath>
#include <numbers>

#include "filterbank/fft.h"
#include "filterbank/fft_kernels.h"

namespace {

// Steps a cosine and sine pair by recurrence instead of calling the library for each index. After
// i calls to advance the angle is about 2*pi*(i + 1/8)/n, with c and s rounded to float at every
// step, so each value carries the rounding of those before it.
struct rotation {
    double c1, s1;
    float c0, s0, c, s;

    explicit rotation(int n) {
        const double theta = 2.0 * std::numbers::pi / n;
        // The step is rounded to float but held in double, so the products in advance are formed
        // in double. Dropping either conversion changes the output bits.
        c1 = static_cast<float>(std::cos(theta));
        s1 = static_cast<float>(std::sin(theta));
        c0 = c = static_cast<float>(std::cos(theta / 8.0));
        s0 = s = static_cast<float>(std::sin(theta / 8.0));
    }
    void restart() {
        c = c0;
        s = s0;
    }
    void advance() {
        // The new cosine waits in cn because the sine still needs the old c.
        const float cn = static_cast<float>(c * c1 - s * s1);
        s = static_cast<float>(s * c1 + c * s1);
        c = cn;
    }
};

const int32_t *order_of(int m) {
    return m == 512 ? fft_order_512.data() : fft_order_64.data();
}

} // namespace

// Works in place: n/2 coefficients in, n samples out. Any size but 2048 or 256 leaves the buffer
// untouched.
void imdct_reference(float *x, int n) {
    if (n != 2048 && n != 256) return;
    const int m = n / 4;
    const int32_t *order = order_of(m);
    float w[1024]; // its own work area: the reference shares nothing between calls
    rotation r(n);
    for (int i = 0; i < m; ++i) {
        const double re = -x[2 * i], im = x[n / 2 - 1 - 2 * i];
        // Storing in permuted order here lets the results be read in natural order after the FFT.
        w[2 * order[i]] = static_cast<float>(re * r.c - im * r.s);
        w[2 * order[i] + 1] = static_cast<float>(im * r.c + re * r.s);
        r.advance();
    }
    fft_inverse_reference(w, m);
    r.restart();
    const double g = static_cast<float>(2.0 / n);
    for (int i = 0; i < m; ++i) {
        const double zr = w[2 * i], zi = w[2 * i + 1];
        const float e = static_cast<float>(g * (zr * r.c - zi * r.s));
        const float f = static_cast<float>(g * (zi * r.c + zr * r.s));
        // Each e and f lands twice, by symmetry: the first half is odd about its middle, the
        // second even. For n = 2048, i = 0 writes e to 1535 and 1536, f to 512 and -f to 511.
        x[3 * n / 4 - 1 - 2 * i] = e;
        x[n / 4 + 2 * i] = f;
        if (i < n / 8) {
            x[3 * n / 4 + 2 * i] = e;
            x[n / 4 - 1 - 2 * i] = -f;
        } else {
            x[2 * i - n / 4] = -e;
            x[5 * n / 4 - 1 - 2 * i] = f;
        }
        r.advance();
    }
}

void mdct_reference(float *z, int n) {
    if (n != 2048 && n != 256) return;
    const int m = n / 4;
    const int32_t *order = order_of(m);
    float w[1024]; // its own work area: the reference shares nothing between calls
    rotation r(n);
    for (int i = 0; i < m; ++i) {
        float re, im;
        // Folds n samples into n/4 complex values; at n = 2048, i = 256 switches to the outer
        // quarters, pairing 1023 with 0 and 1024 with 2047.
        if (i < n / 8) {
            re = z[3 * n / 4 - 1 - 2 * i] + z[3 * n / 4 + 2 * i];
            im = z[n / 4 + 2 * i] - z[n / 4 - 1 - 2 * i];
        } else {
            re = z[3 * n / 4 - 1 - 2 * i] - z[2 * i - n / 4];
            im = z[n / 4 + 2 * i] + z[5 * n / 4 - 1 - 2 * i];
        }
        w[2 * i] =
            static_cast<float>(static_cast<double>(re) * r.c + static_cast<double>(im) * r.s);
        w[2 * i + 1] =
            static_cast<float>(static_cast<double>(im) * r.c - static_cast<double>(re) * r.s);
        r.advance();
    }
    fft_forward_reference(w, m);
    r.restart();
    for (int i = 0; i < m; ++i) {
        // Here the permutation applies after the FFT, on reading.
        const double zr = w[2 * order[i]], zi = w[2 * order[i] + 1];
        const float p = static_cast<float>(2.0 * (zr * r.c + zi * r.s));
        const float q = static_cast<float>(2.0 * (zi * r.c - zr * r.s));
        z[2 * i] = -p;
        z[n / 2 - 1 - 2 * i] = q;
        // The upper half mirrors the coefficients with opposite sign, overwriting the remaining
        // input samples.
        z[n / 2 + 2 * i] = -q;
        z[n - 1 - 2 * i] = p;
        r.advance();
    }
}
