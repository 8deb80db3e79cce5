// Measures for decodes whose waveforms may differ where two correct decoders differ: the SNR of
// one channel below a frequency, and the band energies above it, from FFTs of the signals.
#pragma once

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <vector>

using complex_d = std::complex<double>;

// In-place radix-2 FFT (size a power of two); inverse without the 1/N.
inline void fft_in_place(std::vector<complex_d> &a, bool inverse) {
    const size_t n = a.size();
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(a[i], a[j]);
    }
    for (size_t len = 2; len <= n; len <<= 1) {
        const double angle = 2 * M_PI / double(len) * (inverse ? 1 : -1);
        const complex_d w_len(std::cos(angle), std::sin(angle));
        for (size_t i = 0; i < n; i += len) {
            complex_d w(1);
            for (size_t j = 0; j < len / 2; ++j) {
                const complex_d u = a[i + j], v = a[i + j + len / 2] * w;
                a[i + j] = u + v;
                a[i + j + len / 2] = u - v;
                w *= w_len;
            }
        }
    }
}

// One channel of interleaved stereo as doubles.
inline std::vector<double> channel_of(const std::vector<int16_t> &pcm, int channel, size_t n) {
    std::vector<double> out(n);
    for (size_t i = 0; i < n; ++i) out[i] = pcm[2 * i + size_t(channel)];
    return out;
}

// The signal with everything at and above `cutoff` (a fraction of the rate) removed.
inline std::vector<double> low_passed(const std::vector<double> &x, double cutoff) {
    size_t n = 1;
    while (n < x.size()) n <<= 1;
    std::vector<complex_d> a(n);
    for (size_t i = 0; i < x.size(); ++i) a[i] = x[i];
    fft_in_place(a, false);
    const size_t keep = size_t(cutoff * double(n));
    for (size_t k = keep; k <= n - keep; ++k) a[k] = 0;
    fft_in_place(a, true);
    std::vector<double> out(x.size());
    for (size_t i = 0; i < x.size(); ++i) out[i] = a[i].real() / double(n);
    return out;
}

inline double snr_db(const std::vector<double> &ours, const std::vector<double> &ref) {
    double sig = 0, err = 0;
    for (size_t i = 0; i < ref.size(); ++i) {
        sig += ref[i] * ref[i];
        err += (ours[i] - ref[i]) * (ours[i] - ref[i]);
    }
    return err == 0 ? 200.0 : 10 * std::log10(sig / err);
}

// The 95th percentile of |ours - ref| in dB over the band energies of 2048-sample Hann-windowed
// blocks, in third-octave bands from `from` (a fraction of the rate) up, counting only bands the
// reference fills (a mean above 1 per bin squared, far above rounding).
inline double band_energy_p95_db(const std::vector<double> &ours, const std::vector<double> &ref,
                                 double from) {
    const size_t w = 2048;
    std::vector<double> diffs;
    std::vector<double> edges{from};
    while (edges.back() * 1.26 < 0.5) edges.push_back(edges.back() * 1.26);
    for (size_t s = 0; s + w <= ref.size(); s += w) {
        std::vector<complex_d> a(w), b(w);
        for (size_t i = 0; i < w; ++i) {
            const double hann = 0.5 - 0.5 * std::cos(2 * M_PI * double(i) / double(w));
            a[i] = ours[s + i] * hann;
            b[i] = ref[s + i] * hann;
        }
        fft_in_place(a, false);
        fft_in_place(b, false);
        for (size_t e = 0; e + 1 < edges.size(); ++e) {
            const size_t lo = size_t(edges[e] * double(w)), hi = size_t(edges[e + 1] * double(w));
            double ea = 0, eb = 0;
            for (size_t k = lo; k < hi; ++k) {
                ea += std::norm(a[k]);
                eb += std::norm(b[k]);
            }
            if (hi <= lo || eb < 1e4 * double(hi - lo)) continue;
            diffs.push_back(std::fabs(10 * std::log10((ea + 1e-9) / (eb + 1e-9))));
        }
    }
    if (diffs.empty()) return 0;
    std::sort(diffs.begin(), diffs.end());
    return diffs[size_t(0.95 * double(diffs.size() - 1))];
}
