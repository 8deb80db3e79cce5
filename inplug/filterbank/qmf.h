// The complex QMF banks of spectral band replication: the 32-band analysis of the core signal
// and the 64-band synthesis to twice its rate, one time slot (32 samples in, 64 out) at a time.
// Both are computed through a complex FFT of the slot (64 and 128 points); qmf_reference.cpp
// holds the plain sums they are compared with in the tests.
#pragma once

// The analysis bank's last 320 input samples, kept twice in a row so a slot reads one run.
struct qmf_analysis_state {
    float x[2 * 320];
    int pos; // where the newest slot starts
};

// The synthesis bank's last 1280 values v, kept twice in a row.
struct qmf_synthesis_state {
    float v[2 * 1280];
    int pos;
};

void qmf_analysis_reset(qmf_analysis_state &s);
void qmf_synthesis_reset(qmf_synthesis_state &s);

// 32 samples in (oldest first) to the slot's 32 complex bands.
void qmf_analysis_slot(qmf_analysis_state &s, const float *in, float *re, float *im);

// The slot's 64 complex bands (bands from `bands` on are taken as zero) to 64 samples.
void qmf_synthesis_slot(qmf_synthesis_state &s, const float *re, const float *im, int bands,
                        float *out);

// The plain sums of the two banks, slot for slot the same as the fast forms within rounding.
void qmf_analysis_slot_reference(qmf_analysis_state &s, const float *in, float *re, float *im);
void qmf_synthesis_slot_reference(qmf_synthesis_state &s, const float *re, const float *im,
                                  float *out);
