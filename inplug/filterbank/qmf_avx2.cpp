// The QMF banks' frame kernels for AVX2 processors (this file is compiled for them).
#include "filterbank/qmf.h"

#define QMF_KERNEL_NAMESPACE qmf_avx2
#define QMF_LANE_BYTES 32
#include "filterbank/qmf_kernels.h"
