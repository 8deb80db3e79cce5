// The FFT forms of the AVX-512 level: 32-point kernels on all sixteen blocks at once, pass
// butterflies eight at a time, then four, then two. Built for AVX-512 F, DQ, BW and VL (see
// CMakeLists.txt); reached only through fft_forms_at.
#include "filterbank/float_rules.h"

#include "filterbank/fft_lanes.h"
#include "filterbank/fft_wide.h"

void fft_inverse_avx512(float *buffer, int m) {
    inverse_fft<f16, f16, f8, f4>(buffer, m);
}

void fft_inverse_512_columns_avx512(float *buffer) {
    kernel_columns_inverse<f16, 32>(buffer);
    inverse_passes_512<f16, f8, f4>(buffer);
}

void fft_inverse_64_x4_columns_avx512(float *buffer) {
    kernel_columns_inverse<f16, 16>(buffer);
    const fft_twiddle_tables &t = fft_twiddles();
    for (int q = 0; q < 4; ++q) inverse_pass<f16, f8, f4>(buffer + 128 * q, t.tw64, t.lanes64);
}
