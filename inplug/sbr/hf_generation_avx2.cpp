// The HF generation stage built for AVX2 processors (this file is compiled for them).
#include "sbr/sbr_decoder.h"

#define SBR_LEVEL sbr_avx2
#include "sbr/hf_generation_body.h"
