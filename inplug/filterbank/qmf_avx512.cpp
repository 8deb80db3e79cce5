// The QMF banks' AVX-512 forms: the passes of qmf_lanes.h over f16, sixteen slots at a time.
#include "filterbank/float_rules.h"

#include "filterbank/qmf_lanes.h"

void qmf_analysis_avx512(qmf_analysis_state &s, const float *in, int slots, float (*re)[32],
                         float (*im)[32]) {
    qmf_analysis_lanes<f16>(s, in, slots, re, im);
}

void qmf_synthesis_avx512(qmf_synthesis_state &s, const float (*re)[64], const float (*im)[64],
                          int slots, float *out) {
    qmf_synthesis_lanes<f16>(s, re, im, slots, out);
}
