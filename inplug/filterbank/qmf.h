// The complex QMF banks of spectral band replication: the 32-band analysis of the core signal
// and the 64-band synthesis to twice its rate, a frame of 32 time slots (1024 samples in, 2048
// out) at a time.
//
// Both banks run the frame's 32 slots side by side, so every step of their transforms is one
// loop over the slots that the compiler widens: the analysis as an odd-frequency DFT of the
// slot's 64 folded values through a 32-point complex FFT, the synthesis as a DCT-IV and a
// DST-IV of 64 points, each through a 32-point complex FFT. The plain sums of the banks'
// definitions are kept beside them (the _reference forms), one slot at a time, for the tests.
#pragma once

constexpr int QMF_SLOTS = 32; // time slots per frame

// The analysis bank's last 288 input samples, oldest first.
struct qmf_analysis_state {
    float history[288];
};

// The synthesis bank's values v (128 a slot) of the last nine slots: v[n][b], b = 8 the newest.
struct qmf_synthesis_state {
    float v[128][9];
};

void qmf_analysis_reset(qmf_analysis_state &s);
void qmf_synthesis_reset(qmf_synthesis_state &s);

// A frame's 1024 samples to its 32 slots of 32 complex bands (re[slot][band]), written into rows
// of `stride` floats.
void qmf_analysis_frame(qmf_analysis_state &s, const float *in, float *re, float *im, int stride);

// A frame's 32 slots of 64 complex bands (rows of 64 floats) to 2048 samples.
void qmf_synthesis_frame(qmf_synthesis_state &s, const float (*re)[64], const float (*im)[64],
                         float *out);

// One slot by the plain sums: 32 samples in (oldest first) to 32 complex bands, and 64 complex
// bands to 64 samples.
void qmf_analysis_slot_reference(qmf_analysis_state &s, const float *in, float *re, float *im);
void qmf_synthesis_slot_reference(qmf_synthesis_state &s, const float *re, const float *im,
                                  float *out);
