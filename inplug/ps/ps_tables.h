// The constants of parametric stereo, generated into ps_tables.cpp by scripts/gen_tables.py from
// the checked table data (scripts/tables/ps_*.tsv).
#pragma once

#include <cstdint>

// One codeword as listed: the value it codes, its length and its bits (right-aligned).
struct ps_code {
    int8_t value;
    uint8_t length;
    uint32_t code;
};

// A codebook as a bit tree: node[i][bit] >= 0 is the next node, < 0 a leaf whose symbol is
// -entry - 1, and the value it codes is symbol - offset.
struct ps_codebook {
    const int16_t (*tree)[2];
    int nodes;
    int offset;
    const ps_code *codes;
    int code_count;
};

enum ps_book {
    PS_IID_DF_COARSE,
    PS_IID_DT_COARSE,
    PS_IID_DF_FINE,
    PS_IID_DT_FINE,
    PS_ICC_DF,
    PS_ICC_DT,
    PS_IPD_DF,
    PS_IPD_DT,
    PS_OPD_DF,
    PS_OPD_DT,
    PS_BOOK_COUNT
};

extern const ps_codebook ps_codebooks[PS_BOOK_COUNT];

// IID in dB by index + 7 (coarse) or + 15 (fine); ICC (rho) by index.
extern const float ps_iid_coarse_db[15];
extern const float ps_iid_fine_db[31];
extern const float ps_icc_rho[8];

// The 13-tap prototypes of the hybrid analysis, before modulation.
extern const float ps_hyb20_8band[13];
extern const float ps_hyb20_2band[13];
extern const float ps_hyb34_12band[13];
extern const float ps_hyb34_8band[13];
extern const float ps_hyb34_4band[13];

// Parameter band of each hybrid band in the 20-band (71 hybrid bands) and 34-band (91) layouts.
extern const uint8_t ps_par_of_hybrid20[71];
extern const uint8_t ps_par_of_hybrid34[91];

// Decorrelator constants.
extern const float ps_fractional_delay_q[3];
extern const float ps_fractional_delay_q_phi;
extern const int ps_allpass_band_end_20;
extern const int ps_allpass_band_end_34;
extern const int ps_delay_band_end_20;
extern const int ps_allpass_pre_delay;
extern const int ps_delay_mid_bands_20;
extern const int ps_delay_high_bands_20;
extern const float ps_peak_decay_alpha;
extern const float ps_transient_smoothing_a;
extern const float ps_transient_impact_gamma;
