// Direct-sum transforms in double precision, the yardstick for the fast kernels.
#pragma once

#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <vector>

namespace fbtest {

// cos(pi t / (2N)) for t = 0 .. 4N-1: every MDCT angle is such a multiple.
inline std::vector<double> mdct_cosines(int n) {
    std::vector<double> c(4 * n);
    for (int t = 0; t < 4 * n; ++t) c[t] = std::cos(std::numbers::pi * t / (2.0 * n));
    return c;
}

// 2 pi / N (m + n0)(k + 1/2) with n0 = N/4 + 1/2 is pi t / (2N), t = (2m + N/2 + 1)(2k + 1).
inline long mdct_angle(int n, int m, int k) {
    return (static_cast<long>(2 * m + n / 2 + 1) * (2 * k + 1)) % (4 * n);
}

// y[m] = 2/N sum_k X[k] cos(...), N outputs from N/2 coefficients.
inline std::vector<double> direct_imdct(const std::vector<double> &x, int n) {
    const std::vector<double> c = mdct_cosines(n);
    std::vector<double> y(n);
    for (int m = 0; m < n; ++m) {
        double acc = 0;
        for (int k = 0; k < n / 2; ++k) acc += x[k] * c[mdct_angle(n, m, k)];
        y[m] = 2.0 / n * acc;
    }
    return y;
}

// X[k] = 2 sum_m z[m] cos(...), N/2 coefficients from N samples.
inline std::vector<double> direct_mdct(const std::vector<double> &z, int n) {
    const std::vector<double> c = mdct_cosines(n);
    std::vector<double> x(n / 2);
    for (int k = 0; k < n / 2; ++k) {
        double acc = 0;
        for (int m = 0; m < n; ++m) acc += z[m] * c[mdct_angle(n, m, k)];
        x[k] = 2.0 * acc;
    }
    return x;
}

// Unscaled DFT with e^(-j...) (sign = -1) or e^(+j...) (sign = +1).
inline std::vector<std::complex<double>> direct_dft(const std::vector<std::complex<double>> &x,
                                                    int sign) {
    const int m = static_cast<int>(x.size());
    std::vector<std::complex<double>> y(m);
    for (int k = 0; k < m; ++k) {
        std::complex<double> acc = 0;
        for (int i = 0; i < m; ++i) {
            const double a = sign * 2.0 * std::numbers::pi * ((static_cast<long>(i) * k) % m) / m;
            acc += x[i] * std::complex<double>(std::cos(a), std::sin(a));
        }
        y[k] = acc;
    }
    return y;
}

// Signal-to-noise ratio of a float result against a double reference, in dB.
inline double snr_db(const std::vector<double> &ref, const float *got) {
    double sig = 0, err = 0;
    for (size_t i = 0; i < ref.size(); ++i) {
        sig += ref[i] * ref[i];
        err += (ref[i] - got[i]) * (ref[i] - got[i]);
    }
    return err == 0 ? 400.0 : 10.0 * std::log10(sig / err);
}

inline std::vector<float> random_floats(int count, unsigned seed, float scale = 1.0f) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> d(-scale, scale);
    std::vector<float> v(count);
    for (float &f : v) f = d(rng);
    return v;
}

} // namespace fbtest
