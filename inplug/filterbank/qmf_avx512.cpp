// The QMF banks' frame kernels for AVX-512 processors (this file is compiled for them).
#include "filterbank/qmf.h"

#define QMF_KERNEL_NAMESPACE qmf_avx512
#define QMF_LANE_BYTES 64
#include "filterbank/qmf_kernels.h"
