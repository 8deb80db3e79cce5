// The QMF banks' constants: FFT twiddles, the transforms' pre- and post-twiddles, the analysis
// window's folding, made once and shared by every vector level's kernels.
#pragma once

struct qmf_tables {
    int reversed[32];                     // 5-bit reversal
    float tw_re[5][16], tw_im[5][16];     // per FFT stage, e^(-2 pi i j / 2^(s+1))
    float pre_re[32], pre_im[32];         // analysis: e^(i pi m/32)
    float odd_re[32], odd_im[32];         // analysis: e^(i pi (2k+1)/64)
    float post_re[32], post_im[32];       // analysis: 2 e^(-i pi (2k+1)/256)
    float d4_pre_re[32], d4_pre_im[32];   // DCT-IV: e^(-i pi (4m+1)/256)
    float d4_post_re[32], d4_post_im[32]; // DCT-IV: e^(-i pi p/64)
    float fold[5][64];                    // analysis window c(2n + 128 j)
    qmf_tables();
};

const qmf_tables &qmf_shared_tables();
