// The FFT forms of the AVX2 level: 32-point kernels on eight blocks at once, pass butterflies four
// at a time, then two. Built for AVX2 (see CMakeLists.txt); reached only through fft_forms_at.
#include "filterbank/float_rules.h"

#include "filterbank/fft_lanes.h"
#include "filterbank/fft_wide.h"

void fft_inverse_avx2(float *buffer, int m) {
    inverse_fft<f8, f8, f4>(buffer, m);
}

void fft_inverse_512_columns_avx2(float *buffer) {
    kernel_columns_inverse<f8, 32>(buffer);
    kernel_columns_inverse<f8, 32>(buffer + 512);
    inverse_passes_512<f8, f4>(buffer);
}
