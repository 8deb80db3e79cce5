// Window halves (rising halves; a falling half is read backwards): sine and KBD shapes for long
// (1024) and short (128) halves, and the long-start/long-stop transition halves.
#pragma once

struct window_tables {
    float long_half[2][1024];       // [shape]
    float short_half[2][128];       // [shape]
    float transition_half[2][1024]; // 448 zeros, the short half, 448 ones
};

// Built once per process on first use.
const window_tables &get_window_tables();

// Builds the tables now (the first call to get_window_tables would otherwise do it).
void build_window_tables();
