// Spectral band replication: the records of one SBR element (the SBR data that follows a single
// channel or channel pair element) and the entry points the frame driver calls.
//
// Per frame of 1024 core samples each channel runs
//   32-band QMF analysis of the core -> HF generation -> HF adjustment -> the QMF matrix X
//   -> [parametric stereo hook] -> 64-band QMF synthesis: 2048 samples at twice the core rate.
//
// The QMF-domain matrix handed to the hook (and to the synthesis) is slot-major: per channel
// `sbr_qmf_matrix` holds re[slot][band] and im[slot][band] for the 32 time slots of the frame
// and the 64 bands (bands at and above kx + M are zero). A slot is 64 output samples.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bit_reader.h"
#include "filterbank/qmf.h"

constexpr int SBR_SLOTS = 32;      // QMF time slots per frame (numTimeSlots * RATE)
constexpr int SBR_BANDS = 64;      // bands of the synthesis
constexpr int SBR_MAX_ENV = 5;     // envelopes per frame
constexpr int SBR_MAX_NOISE = 2;   // noise envelopes per frame
constexpr int SBR_MAX_NQ = 5;      // noise bands
constexpr int SBR_MAX_PATCHES = 5; // patches of the HF generation
constexpr int SBR_T_HFGEN = 8;     // low-band slots kept from the previous frame
constexpr int SBR_T_HFADJ = 2;     // offset of the envelope time grid in those slots
constexpr int SBR_XLOW_SLOTS = SBR_SLOTS + SBR_T_HFGEN;

// sbr_header as read (the defaults filled in where the extra parts are absent).
struct sbr_header {
    uint8_t amp_res, start_freq, stop_freq, xover_band;
    uint8_t freq_scale, alter_scale, noise_bands;
    uint8_t limiter_bands, limiter_gains, interpol_freq, smoothing_mode;
};

// The frequency band tables derived from a header at one SBR rate; all in QMF bands.
struct sbr_freq_tables {
    int k0, k2;
    int kx, m; // first SBR band and count of SBR bands
    int n_master;
    uint8_t f_master[SBR_BANDS + 1];
    int n[2]; // bands of the low (0) and high (1) frequency resolution
    uint8_t f_table[2][SBR_BANDS + 1];
    int n_q;
    uint8_t f_noise[SBR_MAX_NQ + 1];
    int n_lim;
    uint8_t f_lim[SBR_BANDS + 1];
    int num_patches;
    uint8_t patch_subbands[SBR_MAX_PATCHES + 1], patch_start[SBR_MAX_PATCHES + 1];
};

// One channel's sbr_grid, sbr_dtdf, sbr_invf, envelope, noise and sinusoid data of a frame,
// with the envelope and noise values already delta-decoded (still quantised).
struct sbr_channel_data {
    int frame_class;
    int num_env, num_noise;
    int amp_res; // the header's, or 0 for a FIXFIX frame of one envelope
    int l_a;     // transient envelope, or -1
    uint8_t freq_res[SBR_MAX_ENV];
    uint8_t t_e[SBR_MAX_ENV + 1]; // envelope borders in time slots (of 2 QMF slots)
    uint8_t t_q[SBR_MAX_NOISE + 1];
    uint8_t invf_mode[SBR_MAX_NQ];
    int16_t env[SBR_MAX_ENV][SBR_BANDS];
    int16_t noise[SBR_MAX_NOISE][SBR_MAX_NQ];
    bool add_harmonic_flag;
    uint8_t add_harmonic[SBR_BANDS];
};

// What a channel carries from frame to frame.
struct sbr_channel_state {
    qmf_analysis_state analysis;
    qmf_synthesis_state synthesis;
    // The analysis output: slots 0..7 are the previous frame's last eight, 8..39 this frame's.
    float xlow_re[SBR_XLOW_SLOTS][32], xlow_im[SBR_XLOW_SLOTS][32];
    // HF generation output in the same slot numbering (bands kx..kx+M-1 used).
    float xhigh_re[SBR_XLOW_SLOTS][SBR_BANDS], xhigh_im[SBR_XLOW_SLOTS][SBR_BANDS];
    // The adjusted high band in output slots; slots 32..39 reach into the next frame.
    float y_re[SBR_XLOW_SLOTS][SBR_BANDS], y_im[SBR_XLOW_SLOTS][SBR_BANDS];
    float y_prev_re[SBR_T_HFGEN][SBR_BANDS], y_prev_im[SBR_T_HFGEN][SBR_BANDS];
    int prev_kx, prev_m; // the tables of the previous frame (for the slots it reaches into)
    int prev_end_slot;   // 2 * t_e[num_env] of the previous frame, in QMF slots
    // Delta decoding across frames: the last envelope and noise floor, with its resolution.
    int16_t last_env[SBR_BANDS];
    int last_freq_res;
    int16_t last_noise[SBR_MAX_NQ];
    // Inverse filtering: the previous modes and chirp factors per noise band.
    uint8_t prev_invf_mode[SBR_MAX_NQ];
    float prev_bw[SBR_MAX_NQ];
    // HF adjustment: the previous frame's transient, the gain and noise smoothing history (the
    // last four slots), the sinusoids of its last envelope, the noise and sine indices.
    int prev_l_a, prev_num_env;
    float g_hist[4][SBR_BANDS], q_hist[4][SBR_BANDS];
    bool hist_valid;
    uint8_t prev_sine_mapped[SBR_BANDS];
    int index_noise, index_sine;
};

// The matrix of a frame as synthesized (see the top of this file).
struct sbr_qmf_matrix {
    float re[SBR_SLOTS][SBR_BANDS];
    float im[SBR_SLOTS][SBR_BANDS];
};

// Why the last payload was not used.
enum class sbr_payload_result { ok, no_header, bad };

// Where the parametric stereo data of a payload lies (bs_extension_id 2 in sbr_extended_data):
// from bit `first` of the payload for `bits` bits; bits == 0 when there is none.
struct sbr_ps_span {
    const uint8_t *data;
    size_t size; // bytes at data (the payload)
    uint64_t first, bits;
};

struct ps_state;

// The SBR state of one single channel or channel pair element.
struct sbr_element {
    int channels; // 1 or 2
    int rate;     // the SBR (output) rate
    bool have_header;
    bool reset; // the header changed: tables and histories start again
    sbr_header header;
    sbr_freq_tables tables;
    // This frame's data, when a good payload came with it.
    bool have_data;
    bool coupling;
    sbr_channel_data data[2];
    sbr_ps_span ps;
    // The parametric stereo state this element's PS data steers, or null when the element may
    // not make a second channel (set by its owner for each frame).
    ps_state *parametric;
    sbr_channel_state ch[2];
    sbr_qmf_matrix x[2]; // the frame's matrices (the second only for parametric stereo)
};

// A fresh element of `channels` channels at SBR rate `rate`: nothing carried yet.
void sbr_element_init(sbr_element &e, int channels, int rate);

// Reads one SBR payload (sbr_extension_data of a fill element: `bits` bits of `data` from bit
// `first`, after the extension type) for this frame. crc: the EXT_SBR_DATA_CRC form (10 check
// bits first, tested over the rest). Nothing of a payload that fails is kept: its frame, and the
// element's frames up to its next sbr_header, have no high band.
sbr_payload_result sbr_read_payload(sbr_element &e, const uint8_t *data, uint64_t first,
                                    uint64_t bits, bool crc);

// After the frame's payloads (or none): the element's channels of 1024 core samples each to
// 2048 output samples each (out[1] of a mono element is written only when parametric stereo
// made a second channel; answers the channels written).
int sbr_decode_frame(sbr_element &e, const float *const core[2], float *const out[2]);

// The parametric stereo hook: after HF adjustment and before synthesis, turns the mono matrix
// `mono` into the two of `left` (same storage as mono) and `right` when the payload carried PS
// data. With no PS it does nothing and answers false (the element's second output channel then
// comes from the first).
bool sbr_ps_apply(sbr_element &e, sbr_qmf_matrix &mono, sbr_qmf_matrix &right);

// The stages (one file each), for the element driver and the tests.
bool sbr_read_header(bit_reader &br, sbr_header &h);
bool sbr_make_freq_tables(const sbr_header &h, int rate, sbr_freq_tables &t);
bool sbr_read_data(bit_reader &br, uint64_t end, const sbr_header &h, const sbr_freq_tables &t,
                   int channels, const sbr_channel_state *states, sbr_channel_data *data,
                   bool &coupling, sbr_ps_span &ps);
// Envelope energies and noise floor levels of both channels (dequantised, coupling undone).
struct sbr_levels {
    float e_orig[SBR_MAX_ENV][SBR_BANDS]; // per envelope band
    float q_orig[SBR_MAX_NOISE][SBR_MAX_NQ];
};
void sbr_dequantise(const sbr_freq_tables &t, const sbr_channel_data *data, bool coupling,
                    int channels, sbr_levels *levels);
void sbr_hf_generate(sbr_channel_state &s, const sbr_freq_tables &t, const sbr_channel_data &d,
                     bool reset);
void sbr_hf_adjust(sbr_channel_state &s, const sbr_header &h, const sbr_freq_tables &t,
                   const sbr_channel_data &d, const sbr_levels &levels, bool reset);
