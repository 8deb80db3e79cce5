// The complex QMF banks of spectral band replication: the 32-band analysis of the core signal
// and the 64-band synthesis to twice its rate, one time slot (32 samples in, 64 out) at a time.
// The modulation of a slot is a 32-point complex FFT between pre- and post-twiddles (one for the
// analysis, two for the synthesis); the vector forms run one slot per lane, so a frame's slots
// go through the banks together. The plain sums they are compared with in the tests are here too.
#pragma once

#include "common/cpu_features.h"

// The analysis bank's input in one run: the newest slot's window of 320 samples from x[pos] on
// (oldest first). Slots are appended after it; when a pass finds no room, the newest 288 move
// back to the start (once a frame), so nothing wraps.
constexpr int QMF_ANALYSIS_HISTORY = 320 + 32 * 32;
struct qmf_analysis_state {
    float x[QMF_ANALYSIS_HISTORY];
    int pos;
};

// The synthesis bank's values v: the newest slot's 128 from v[pos] on, then the older ones, 1280
// in all, in one run. Each slot goes in below the last; when a pass finds no room, the newest
// 1152 move back to the end (once a frame), so no slot is copied twice and nothing wraps.
constexpr int QMF_SYNTHESIS_HISTORY = 1152 + 128 * 32;
struct qmf_synthesis_state {
    float v[QMF_SYNTHESIS_HISTORY];
    int pos;
};

void qmf_analysis_reset(qmf_analysis_state &s);
void qmf_synthesis_reset(qmf_synthesis_state &s);

// `slots` slots of 32 samples each from `in` (oldest first) to their 32 complex bands, slot l in
// re[l] and im[l].
void qmf_analysis_frame(qmf_analysis_state &s, const float *in, int slots, float (*re)[32],
                        float (*im)[32]);

// `slots` slots of 64 complex bands (re[l], im[l]) to 64 samples each at out + 64 l.
void qmf_synthesis_frame(qmf_synthesis_state &s, const float (*re)[64], const float (*im)[64],
                         int slots, float *out);

// One slot: 32 samples in (oldest first) to the slot's 32 complex bands.
void qmf_analysis_slot(qmf_analysis_state &s, const float *in, float *re, float *im);

// One slot's 64 complex bands (bands from `bands` on are taken as zero) to 64 samples.
void qmf_synthesis_slot(qmf_synthesis_state &s, const float *re, const float *im, int bands,
                        float *out);

// The banks' forms at one vector level; every one gives the floats of the plain form (one slot
// per lane, the same operations in the same order).
struct qmf_forms {
    vector_level level;
    int lanes; // slots per pass
    void (*analysis)(qmf_analysis_state &s, const float *in, int slots, float (*re)[32],
                     float (*im)[32]);
    void (*synthesis)(qmf_synthesis_state &s, const float (*re)[64], const float (*im)[64],
                      int slots, float *out);
};

// The forms of a level the processor runs (vector_level_runs).
const qmf_forms &qmf_forms_at(vector_level level);

// The plain sums of the two banks (in double), slot for slot the same as the fast forms within
// rounding.
void qmf_analysis_slot_reference(qmf_analysis_state &s, const float *in, float *re, float *im);
void qmf_synthesis_slot_reference(qmf_synthesis_state &s, const float *re, const float *im,
                                  float *out);
