// The prediction data that follows predictor_data_present in the ics_info of the Main object
// type: predictor_reset, its group number, and one prediction_used flag per band.
#pragma once

#include "bit_reader.h"
#include "syntax/tool_records.h"

// Reads the data after a predictor_data_present of 1 into `data` (which it marks present):
// prediction_used for bands below min(max_sfb, limit_bands). Answers 1, or 0 for a reset group
// number outside 1 to 30.
int read_main_prediction_data(bit_reader &br, int max_sfb, int limit_bands,
                              main_prediction_data &data);

// The data of a frame without prediction: nothing present, no reset, no band used.
void clear_main_prediction_data(main_prediction_data &data);
