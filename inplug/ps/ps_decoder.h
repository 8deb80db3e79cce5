// Parametric stereo: turns the QMF matrix of a mono core (after SBR's HF adjustment, before its
// synthesis) into a left and a right matrix, steered by the ps_data() carried in the SBR
// extended data of a single channel element.
//
// Per frame:
//   ps_read_data   the frame's ps_data (a bounded bit span); parameters held when none comes
//   ps_apply       hybrid analysis of the low QMF bands (hybrid.cpp) -> decorrelation
//                  (decorrelation.cpp) -> stereo mixing with the parameters interpolated across
//                  envelopes (ps_mixing.cpp) -> hybrid synthesis back to two QMF matrices
//
// The matrices are slot-major: re[slot][band] and im[slot][band], 64 bands per slot. The hybrid
// filters are centred on the slot they make: they reach six slots back (kept from the frame
// before) and six ahead, which the low bands have (the core's QMF analysis runs ahead of the
// matrix by SBR's own delay), so the output is in time with the input.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int PS_MAX_SLOTS = 32; // QMF time slots per frame
constexpr int PS_QMF_BANDS = 64;
constexpr int PS_MAX_ENV = 5;     // four coded envelopes and one that reaches the frame's end
constexpr int PS_MAX_PAR = 34;    // parameter bands
constexpr int PS_MAX_IPD = 17;    // parameter bands with phases
constexpr int PS_MAX_HYBRID = 91; // hybrid bands (34-band layout)
constexpr int PS_HYBRID_TAPS = 13;
constexpr int PS_HYBRID_DELAY = 6; // QMF slots the hybrid filters reach back and ahead
constexpr int PS_MAX_SPLIT = 5;    // QMF bands the hybrid filters split
constexpr int PS_AHEAD_BANDS = 32; // row width of the slots ahead (the core QMF bands)
constexpr int PS_MAX_ALLPASS = 56; // all-pass hybrid bands (50 in the 34-band layout), to eights
constexpr int PS_ALLPASS_LINKS = 3;
constexpr int PS_LONGEST_LINK = 5;   // QMF slots of the longest all-pass link
constexpr int PS_LONGEST_DELAY = 14; // QMF slots of the longest plain delay
constexpr int PS_SIGNAL_ROWS = 16;   // ring of the hybrid signal: the longest delay and the slot
constexpr int PS_LINK_ROWS = 8;      // ring of an all-pass link: the longest link and the slot

// The fields of the PS header; a frame without a header uses the last one received.
struct ps_header_fields {
    bool enable_iid = false, enable_icc = false, enable_ext = false;
    int iid_mode = 0, icc_mode = 0;
};

// One frame's ps_data after delta decoding: quantiser indices per envelope at the resolution
// they were coded with (10, 20 or 34 bands; 5, 11 or 17 for the phases).
struct ps_frame_data {
    int frame_class = 0;
    int num_env = 0; // as coded: 0 means no new parameters
    uint8_t border[PS_MAX_ENV] = {};
    bool enable_ipdopd = false;
    int8_t iid[PS_MAX_ENV][PS_MAX_PAR] = {};
    int8_t icc[PS_MAX_ENV][PS_MAX_PAR] = {};
    int8_t ipd[PS_MAX_ENV][PS_MAX_IPD] = {};
    int8_t opd[PS_MAX_ENV][PS_MAX_IPD] = {};
};

// The last envelope's indices, which the next frame's time-delta coding starts from.
struct ps_index_history {
    int8_t iid[PS_MAX_PAR] = {}, icc[PS_MAX_PAR] = {};
    int8_t ipd[PS_MAX_IPD] = {}, opd[PS_MAX_IPD] = {};
    int n_iid = 0, n_icc = 0, n_ipd = 0;
};

// A frame's parameters on the grid of the hybrid layout in use: the envelopes' last slots and,
// per envelope and parameter band, the indices the mixing reads.
struct ps_envelopes {
    int count = 0;         // 0: nothing new, the mixing stays as it was
    bool appended = false; // the last envelope copies the one before it
    int border[PS_MAX_ENV] = {};
    bool fine_iid = false;
    bool mixing_b = false; // icc_mode 3..5: the second mixing procedure
    int n_phase = 0;       // parameter bands with phases (0 without IPD/OPD)
    int8_t iid[PS_MAX_ENV][PS_MAX_PAR] = {};
    int8_t icc[PS_MAX_ENV][PS_MAX_PAR] = {};
    int8_t ipd[PS_MAX_ENV][PS_MAX_PAR] = {};
    int8_t opd[PS_MAX_ENV][PS_MAX_PAR] = {};
};

// Everything parametric stereo carries from frame to frame, and its per-frame work areas.
struct ps_state {
    bool ready = false; // made fresh since ps_init (on the first use after it)
    // Bitstream.
    bool header_seen = false;
    ps_header_fields header;
    ps_index_history last;
    bool frame_read = false; // ps_data came with this frame
    bool frame_good = false; // ... and parsed and checked
    ps_frame_data frame;
    bool active = false; // PS data has been met: the output is two channels from then on
    int bad_frames = 0;

    // The hybrid layout in use (34 or 20 bands) and the mixing matrix reached at the end of
    // the previous frame, per parameter band: h11, h12, h21, h22, real and imaginary parts.
    bool is34 = false;
    float h_re[PS_MAX_PAR][4] = {}, h_im[PS_MAX_PAR][4] = {};
    // The last two phase indices per band, for the smoothing of IPD and OPD.
    uint8_t ipd_hist[PS_MAX_PAR][2] = {}, opd_hist[PS_MAX_PAR][2] = {};
    ps_envelopes env;

    // Hybrid analysis: the split bands' input, the last 6 slots of the frame before first, then
    // this frame's and the 6 ahead of it.
    float qmf_re[PS_HYBRID_DELAY + PS_MAX_SLOTS + PS_HYBRID_DELAY][PS_MAX_SPLIT] = {};
    float qmf_im[PS_HYBRID_DELAY + PS_MAX_SLOTS + PS_HYBRID_DELAY][PS_MAX_SPLIT] = {};

    // Decorrelation: the hybrid signal of the last slots and the all-pass links' inner signals,
    // each in a ring indexed by the slot count, and the transient detector per parameter band.
    uint32_t slot_count = 0;
    int top = PS_QMF_BANDS;    // QMF bands with signal in the last frame
    int bands = PS_MAX_HYBRID; // hybrid bands run in the last frame
    float s_re[PS_SIGNAL_ROWS][PS_MAX_HYBRID] = {};
    float s_im[PS_SIGNAL_ROWS][PS_MAX_HYBRID] = {};
    float link_re[PS_ALLPASS_LINKS][PS_LINK_ROWS][PS_MAX_ALLPASS] = {};
    float link_im[PS_ALLPASS_LINKS][PS_LINK_ROWS][PS_MAX_ALLPASS] = {};
    float peak_decay_nrg[PS_MAX_PAR] = {}, smooth_nrg[PS_MAX_PAR] = {},
          smooth_peak_diff[PS_MAX_PAR] = {};
};

// A fresh stream: no header, no parameters, every history zero (made so at the first use).
void ps_init(ps_state &ps);

// Reads one ps_data() from bits [first, first + bits) of `data` (size bytes) for this frame.
// Answers false when it fails to parse or is inconsistent: the frame is then mono (both sides
// the same) and nothing of it is kept. Never reads past the span.
bool ps_read_data(ps_state &ps, const uint8_t *data, size_t size, uint64_t first, uint64_t bits);

// The frame's stereo from its mono matrix: `re`/`im` (slots x 64, read, then overwritten with
// the left side) and `right_re`/`right_im`; `ahead_re`/`ahead_im` are the six slots that follow
// the frame (the first PS_MAX_SPLIT bands are read; null reads zeros). The QMF bands from `top`
// on carry nothing (SBR's last band; they come out zero). Uses this frame's ps_data
// or, with none, holds the parameters. Ends the frame: the next one starts with no ps_data read.
void ps_apply(ps_state &ps, float (*re)[PS_QMF_BANDS], float (*im)[PS_QMF_BANDS],
              float (*right_re)[PS_QMF_BANDS], float (*right_im)[PS_QMF_BANDS], int slots,
              const float (*ahead_re)[PS_AHEAD_BANDS], const float (*ahead_im)[PS_AHEAD_BANDS],
              int top = PS_QMF_BANDS);
