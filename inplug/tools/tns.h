// Temporal noise shaping: all-pole filters over runs of spectral lines of a window.
#pragma once

#include <cstdint>

#include "common/vector_forms.h"
#include "syntax/tool_records.h"
#include "syntax/window_info.h"

int tns_band_limit(int sampling_index, int is_long);
int tns_order_limit(int object_type, int is_long);

void tns_coefs_to_lpc(int order, int coef_res, const int16_t *coef, float *lpc);
// The same through a working copy per step: the plain form the fast one is tested against.
void tns_coefs_to_lpc_reference(int order, int coef_res, const int16_t *coef, float *lpc);
void tns_run_filter(float *lines, int count, int step, const float *lpc, int order);
// tns_run_filter with the forms of one vector level (tns_run_filter: the chosen level's).
void tns_run_filter_at(vector_level level, float *lines, int count, int step, const float *lpc,
                       int order);

// Two filters over lines apart (of different windows or channels, or filters of one window that
// do not meet), side by side where the level has a form for it: the results of two
// tns_run_filter_at calls.
void tns_run_filter_pair_at(vector_level level, float *lines0, int count0, int step0,
                            const float *lpc0, int order0, float *lines1, int count1, int step1,
                            const float *lpc1, int order1);

void tns_apply_window(float *lines, int max_sfb, const int16_t *band_tops, int is_long,
                      const tns_window &window, int sampling_index, int object_type);

// The filters of several windows and channels gathered before they run, so that independent ones
// can run side by side. group: a number per window of a channel, below 2^29, a different one for
// each window added (filters of different windows must touch different lines; those of one window
// run side by side where their lines are apart, else in their order).
constexpr int TNS_JOBS_MAX = 48;
struct tns_job {
    float *lines;
    int count, step, order, group;
    float lpc[33];
};
struct tns_jobs {
    int count;
    tns_job job[TNS_JOBS_MAX];
};

// Adds the filters of one window (running the gathered ones first when the record is full); the
// results are those of tns_apply_window once tns_run_jobs has run.
void tns_add_window(tns_jobs &jobs, float *lines, int max_sfb, const int16_t *band_tops,
                    int is_long, const tns_window &window, int sampling_index, int object_type,
                    int group);
// Runs and clears the gathered filters, with the forms of one level (tns_run_jobs: the chosen
// level's).
void tns_run_jobs_at(vector_level level, tns_jobs &jobs);
void tns_run_jobs(tns_jobs &jobs);

// True when some filter of the record would change a line (used to decide whether the spectrum
// after the tools equals the one the filterbank sees).
bool tns_changes_spectrum(const tns_info &tns, int max_sfb, const window_info &info,
                          int sampling_index, int object_type);
