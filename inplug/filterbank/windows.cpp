// Window halves of both shapes. The sine halves are evaluated in double and rounded once; the KBD
// halves are the generated constants; the transition halves of the long-start and long-stop
// windows are 448 zeros, a short half and 448 ones.
#include "filterbank/float_rules.h"

#include "filterbank/windows.h"

#include <cmath>
#include <numbers>

#include "filterbank/kbd_tables.h"

namespace {

void fill_sine_half(float *half, int n) {
    const double step = std::numbers::pi / (2.0 * n);
    for (int i = 0; i < n; ++i) half[i] = static_cast<float>(std::sin(step * (i + 0.5)));
}

window_tables make_window_tables() {
    window_tables t{};
    fill_sine_half(t.long_half[0], 1024);
    fill_sine_half(t.short_half[0], 128);
    for (int i = 0; i < 1024; ++i) t.long_half[1][i] = kbd_long_half[i];
    for (int i = 0; i < 128; ++i) t.short_half[1][i] = kbd_short_half[i];
    for (int shape = 0; shape < 2; ++shape) {
        float *tr = t.transition_half[shape];
        for (int i = 0; i < 448; ++i) tr[i] = 0.0f;
        for (int i = 0; i < 128; ++i) tr[448 + i] = t.short_half[shape][i];
        for (int i = 576; i < 1024; ++i) tr[i] = 1.0f;
    }
    return t;
}

} // namespace

const window_tables &get_window_tables() {
    static const window_tables tables = make_window_tables();
    return tables;
}

void build_window_tables() {
    get_window_tables();
}
