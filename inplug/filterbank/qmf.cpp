// The SBR QMF banks through complex FFTs. Analysis: with u the window-folded 64 values of the
// slot, W(k) = 2 e^(-i pi (2k+1)/256) sum_n u(n) e^(i pi n/64) e^(i 2 pi n k/64), a 64-point
// inverse DFT of the pre-twiddled values. Synthesis: v(n) = Re(e^(i pi n/128) sum_k B(k)
// e^(i 2 pi n k/128)) with B(k) = X(k)/64 e^(-i pi 255 (2k+1)/256), a 128-point inverse DFT.
#include "filterbank/qmf.h"

#include <cmath>
#include <cstring>

#include "sbr/sbr_tables.h"

namespace {

constexpr double PI = 3.14159265358979323846;

// A radix-2 inverse complex FFT of N points (e^(+i) kernel, no scaling), in place on
// interleaved values, with its bit-reversal order and twiddles made once.
template <int N> struct small_fft {
    int reversed[N];
    float tw_re[N / 2], tw_im[N / 2];
    small_fft() {
        int bits = 0;
        while ((1 << bits) < N) ++bits;
        for (int i = 0; i < N; ++i) {
            int r = 0;
            for (int b = 0; b < bits; ++b)
                if (i & (1 << b)) r |= 1 << (bits - 1 - b);
            reversed[i] = r;
        }
        for (int i = 0; i < N / 2; ++i) {
            tw_re[i] = float(std::cos(2 * PI * i / N));
            tw_im[i] = float(std::sin(2 * PI * i / N));
        }
    }
    // in: re/im in natural order; out: re/im in natural order.
    void run(const float *in_re, const float *in_im, float *re, float *im) const {
        for (int i = 0; i < N; ++i) {
            re[reversed[i]] = in_re[i];
            im[reversed[i]] = in_im[i];
        }
        for (int i = 0; i < N; i += 2) {
            const float ar = re[i], ai = im[i], br = re[i + 1], bi = im[i + 1];
            re[i] = ar + br;
            im[i] = ai + bi;
            re[i + 1] = ar - br;
            im[i + 1] = ai - bi;
        }
        for (int half = 2; half < N; half *= 2) {
            const int step = N / (2 * half);
            for (int start = 0; start < N; start += 2 * half) {
                for (int j = 0; j < half; ++j) {
                    const float wr = tw_re[j * step], wi = tw_im[j * step];
                    const int a = start + j, b = a + half;
                    const float tr = re[b] * wr - im[b] * wi;
                    const float ti = re[b] * wi + im[b] * wr;
                    re[b] = re[a] - tr;
                    im[b] = im[a] - ti;
                    re[a] += tr;
                    im[a] += ti;
                }
            }
        }
    }
};

struct qmf_tables {
    small_fft<64> fft64;
    small_fft<128> fft128;
    float pre_re[64], pre_im[64];   // analysis: e^(i pi n/64)
    float post_re[32], post_im[32]; // analysis: 2 e^(-i pi (2k+1)/256)
    float in_re[64], in_im[64];     // synthesis: e^(-i pi 255 (2k+1)/256) / 64
    float out_re[128], out_im[128]; // synthesis: e^(i pi n/128)
    qmf_tables() {
        for (int n = 0; n < 64; ++n) {
            pre_re[n] = float(std::cos(PI * n / 64));
            pre_im[n] = float(std::sin(PI * n / 64));
        }
        for (int k = 0; k < 32; ++k) {
            post_re[k] = float(2 * std::cos(-PI * (2 * k + 1) / 256));
            post_im[k] = float(2 * std::sin(-PI * (2 * k + 1) / 256));
        }
        for (int k = 0; k < 64; ++k) {
            in_re[k] = float(std::cos(-PI * 255 * (2 * k + 1) / 256) / 64);
            in_im[k] = float(std::sin(-PI * 255 * (2 * k + 1) / 256) / 64);
        }
        for (int n = 0; n < 128; ++n) {
            out_re[n] = float(std::cos(PI * n / 128));
            out_im[n] = float(std::sin(PI * n / 128));
        }
    }
};

const qmf_tables &tables() {
    static const qmf_tables t;
    return t;
}

// Appends a slot's 32 samples to the analysis window; answers the window, oldest first.
const float *push_analysis(qmf_analysis_state &s, const float *in) {
    s.pos = (s.pos + 32) % 320;
    const int at = (s.pos + 288) % 320;
    std::memcpy(s.x + at, in, 32 * sizeof(float));
    std::memcpy(s.x + at + 320, in, 32 * sizeof(float));
    return s.x + s.pos;
}

// The folded values u(n) of the newest window.
void fold_analysis(const float *window, float *u) {
    // x(n) = window[319 - n], the newest first; z(n) = x(n) c(2n); u(n) = sum_j z(n + 64 j).
    for (int n = 0; n < 64; ++n) {
        float sum = 0;
        for (int j = 0; j < 5; ++j) {
            const int m = n + 64 * j;
            sum += window[319 - m] * sbr_qmf_window[2 * m];
        }
        u[n] = sum;
    }
}

// Prepends a slot's 128 values v to the synthesis history; answers v(0) on.
float *push_synthesis(qmf_synthesis_state &s) {
    s.pos = (s.pos + 1280 - 128) % 1280;
    return s.v + s.pos;
}

void finish_synthesis(qmf_synthesis_state &s, float *v, float *out) {
    // Keep the doubled copy: the 128 new values also in the second half.
    std::memcpy(s.v + s.pos + 1280, v, 128 * sizeof(float));
    for (int k = 0; k < 64; ++k) {
        float sum = 0;
        for (int n = 0; n < 5; ++n) {
            sum += v[256 * n + k] * sbr_qmf_window[128 * n + k];
            sum += v[256 * n + 192 + k] * sbr_qmf_window[128 * n + 64 + k];
        }
        out[k] = sum;
    }
}

} // namespace

void qmf_analysis_reset(qmf_analysis_state &s) {
    std::memset(s.x, 0, sizeof s.x);
    s.pos = 0;
}

void qmf_synthesis_reset(qmf_synthesis_state &s) {
    std::memset(s.v, 0, sizeof s.v);
    s.pos = 0;
}

void qmf_analysis_slot(qmf_analysis_state &s, const float *in, float *re, float *im) {
    const qmf_tables &t = tables();
    float u[64], a_re[64], a_im[64], b_re[64], b_im[64];
    fold_analysis(push_analysis(s, in), u);
    for (int n = 0; n < 64; ++n) {
        a_re[n] = u[n] * t.pre_re[n];
        a_im[n] = u[n] * t.pre_im[n];
    }
    t.fft64.run(a_re, a_im, b_re, b_im);
    for (int k = 0; k < 32; ++k) {
        re[k] = b_re[k] * t.post_re[k] - b_im[k] * t.post_im[k];
        im[k] = b_re[k] * t.post_im[k] + b_im[k] * t.post_re[k];
    }
}

void qmf_synthesis_slot(qmf_synthesis_state &s, const float *re, const float *im, int bands,
                        float *out) {
    const qmf_tables &t = tables();
    float a_re[128], a_im[128], b_re[128], b_im[128];
    for (int k = 0; k < 64; ++k) {
        const float xr = k < bands ? re[k] : 0.0f, xi = k < bands ? im[k] : 0.0f;
        a_re[k] = xr * t.in_re[k] - xi * t.in_im[k];
        a_im[k] = xr * t.in_im[k] + xi * t.in_re[k];
    }
    for (int k = 64; k < 128; ++k) a_re[k] = a_im[k] = 0;
    t.fft128.run(a_re, a_im, b_re, b_im);
    float *v = push_synthesis(s);
    for (int n = 0; n < 128; ++n) v[n] = b_re[n] * t.out_re[n] - b_im[n] * t.out_im[n];
    finish_synthesis(s, v, out);
}

void qmf_analysis_slot_reference(qmf_analysis_state &s, const float *in, float *re, float *im) {
    float u[64];
    fold_analysis(push_analysis(s, in), u);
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
    float *v = push_synthesis(s);
    for (int n = 0; n < 128; ++n) {
        double sum = 0;
        for (int k = 0; k < 64; ++k) {
            const double phase = PI * (k + 0.5) * (2 * n - 255) / 128;
            sum += (re[k] * std::cos(phase) - im[k] * std::sin(phase)) / 64;
        }
        v[n] = float(sum);
    }
    finish_synthesis(s, v, out);
}
