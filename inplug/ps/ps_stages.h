// The stages of parametric stereo (one file each), for ps_decoder.cpp and the tests.
#pragma once

#include "common/cpu_features.h"
#include "ps/ps_decoder.h"

// Makes a state fresh after ps_init, at its first use.
void ps_start(ps_state &ps);

// The hybrid band layouts: the 10/20-band parameter sets use 71 hybrid bands (QMF band 0 split
// in 6, bands 1 and 2 in 2 each, the rest whole), the 34-band sets 91 (bands 0..4 split in 12,
// 8, 4, 4 and 4).
struct ps_layout {
    int split;          // QMF bands split by the hybrid filters
    int bands;          // hybrid bands
    int first_whole;    // hybrid band of QMF band `split`
    int pars;           // parameter bands
    const uint8_t *par; // parameter band of each hybrid band
    int allpass_end;    // hybrid bands below go through the all-pass chain
    int long_delay_end; // ... then up to here a 14-slot delay, above a 1-slot delay
    int negative[3];    // hybrid bands of negative frequency (phases conjugated), -1 ends
    int sub_first[5];   // first hybrid band of each split QMF band
    int sub_count[5];   // hybrid bands of each split QMF band
};
const ps_layout &ps_layout_of(bool is34);

// Centre frequency of a hybrid band, in QMF bands (band p spans p..p+1).
double ps_hybrid_centre(bool is34, int k);
// QMF band a hybrid band belongs to.
int ps_qmf_of_hybrid(bool is34, int k);

// ps_parameters.cpp: band counts of the modes, the maps between resolutions, and the frame's
// envelopes on the hybrid layout's grid.
int ps_iid_bands(int mode);   // 10, 20 or 34
int ps_phase_bands(int mode); // 5, 11 or 17
void ps_map_10_to_20(const int8_t *in, int8_t *out, int n_in);
void ps_map_20_to_34(const int8_t *in, int8_t *out, bool average);
void ps_map_34_to_20(const int8_t *in, int8_t *out);
// The mixing matrix of one parameter band set moved between the 20 and 34 layouts.
void ps_map_matrix(float (*h)[4], bool to34);
// Fills ps.env from the frame's data (or with nothing new), the layout chosen in `is34`.
// Answers the layout the frame uses.
bool ps_layout_frame(const ps_state &ps, int slots, ps_envelopes &env, bool &is34);

// hybrid.cpp: slot `n` of this frame to the hybrid bands, and hybrid bands back to QMF bands.
// The split bands come from `qmf` (row n + 12 holds slot n + 6: the filters reach six slots
// back and six ahead), the others from the slot's own row `whole`.
void ps_hybrid_analysis(const float (*qmf_re)[PS_MAX_SPLIT], const float (*qmf_im)[PS_MAX_SPLIT],
                        int n, const float *whole_re, const float *whole_im, bool is34,
                        float *out_re, float *out_im);
void ps_hybrid_synthesis(const float *in_re, const float *in_im, bool is34, float *qmf_re,
                         float *qmf_im);
// The plain sums of the analysis, for the tests.
void ps_hybrid_analysis_reference(const float (*qmf_re)[PS_MAX_SPLIT],
                                  const float (*qmf_im)[PS_MAX_SPLIT], int n, const float *whole_re,
                                  const float *whole_im, bool is34, float *out_re, float *out_im);

// decorrelation.cpp: the decorrelated signal of the current slot, whose hybrid signal the caller
// has put in row ps_signal_row(ps) of ps.s_re/s_im; moves on to the next slot.
inline int ps_signal_row(const ps_state &ps) {
    return int(ps.slot_count % PS_SIGNAL_ROWS);
}
// Hybrid bands from `bands` on carry nothing and are left out; ps_decorrelation_clear_above
// empties their histories when the signal's bands shrink.
void ps_decorrelate(ps_state &ps, int bands, float *d_re, float *d_im);
void ps_decorrelation_clear_above(ps_state &ps, int bands);
// The form of a vector level the processor runs (the same floats at every level).
void ps_decorrelate_at(vector_level level, ps_state &ps, int bands, float *d_re, float *d_im);
void ps_decorrelation_reset(ps_state &ps);

// ps_mixing.cpp: the mixing matrix of each envelope, and one slot's mixing.
struct ps_matrices {
    float re[PS_MAX_ENV][PS_MAX_PAR][4];
    float im[PS_MAX_ENV][PS_MAX_PAR][4];
};
void ps_envelope_matrices(ps_state &ps, ps_matrices &m);
// Mixing matrix entries h11, h12, h21, h22 for one IID and ICC index (real, no phases).
void ps_mixing_entries(bool fine_iid, bool mixing_b, int iid, int icc, float h[4]);
// The matrices of one envelope on the hybrid bands: h = h + w dh moves from the last
// envelope's (w = 0) to this one's (w = 1); rows h11, h12, h21, h22, the imaginary parts of the
// negative-frequency bands turned.
struct ps_band_matrices {
    float h_re[4][PS_MAX_HYBRID], dh_re[4][PS_MAX_HYBRID];
    float h_im[4][PS_MAX_HYBRID], dh_im[4][PS_MAX_HYBRID];
};
void ps_spread_matrices(const ps_layout &lay, const float (*from_re)[4], const float (*from_im)[4],
                        const float (*to_re)[4], const float (*to_im)[4], ps_band_matrices &m);
// One slot's mixing of the hybrid bands below `bands` into the two QMF rows (the hybrid
// synthesis of the split bands included; the QMF bands above are zero).
void ps_mix_slot(const ps_layout &lay, int bands, const ps_band_matrices &m, float w, bool phases,
                 const float *s_re, const float *s_im, const float *d_re, const float *d_im,
                 float *left_re, float *left_im, float *right_re, float *right_im);
void ps_mix_slot_at(vector_level level, const ps_layout &lay, int bands, const ps_band_matrices &m,
                    float w, bool phases, const float *s_re, const float *s_im, const float *d_re,
                    const float *d_im, float *left_re, float *left_im, float *right_re,
                    float *right_im);
