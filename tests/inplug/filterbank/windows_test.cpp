/*
 * Checks the window tables against values computed here from the defining formulas, then checks
 * that each half squared and its mirror squared sum to one. Index 0 of a table is the sine shape
 * and index 1 the Kaiser-Bessel-derived one.
 */
#include "filterbank/float_rules.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "filterbank/windows.h"

namespace {

long double bessel_i0(long double x) {
    long double term = 1, sum = 1;
    // term holds (x/2)^k / k! and its square is added: for x = 2 the sum runs 1, 2, 2.25, 2.277...
    for (int k = 1; k < 200; ++k) {
        term *= x / (2 * k);
        sum += term * term;
    }
    return sum;
}

// The Kaiser-Bessel-derived half of ISO/IEC 13818-7, straight from its definition.
std::vector<float> kbd_definition(int n, double alpha) {
    const long double pi = std::numbers::pi_v<long double>;
    // The kernel is symmetric with one point more than the half: for n = 2048, r is -1 at p = 0, 0
    // at 512 and 1 at 1024.
    std::vector<long double> kernel(n / 2 + 1);
    long double total = 0;
    for (int p = 0; p <= n / 2; ++p) {
        const long double r = (p - n / 4.0L) / (n / 4.0L);
        kernel[p] = bessel_i0(pi * alpha * std::sqrt(1.0L - r * r));
        total += kernel[p];
    }
    std::vector<float> half(n / 2);
    long double acc = 0;
    for (int p = 0; p < n / 2; ++p) {
        acc += kernel[p];
        // The last kernel point is in total but never in acc, so entry p and its mirror have
        // squares that sum to one. Narrowing comes last, as the test demands equal floats.
        half[p] = static_cast<float>(std::sqrt(acc / total));
    }
    return half;
}

TEST(WindowTables, KbdHalvesEqualDefinition) {
    const window_tables &t = get_window_tables();
    const std::vector<float> long_kbd = kbd_definition(2048, 4.0);
    const std::vector<float> short_kbd = kbd_definition(256, 6.0);
    for (int i = 0; i < 1024; ++i) ASSERT_EQ(t.long_half[1][i], long_kbd[i]) << i;
    for (int i = 0; i < 128; ++i) ASSERT_EQ(t.short_half[1][i], short_kbd[i]) << i;
}

TEST(WindowTables, SineHalvesAndTransitions) {
    const window_tables &t = get_window_tables();
    for (int i = 0; i < 1024; ++i)
        ASSERT_EQ(t.long_half[0][i],
                  static_cast<float>(std::sin(std::numbers::pi / 2048 * (i + 0.5))));
    for (int i = 0; i < 128; ++i)
        ASSERT_EQ(t.short_half[0][i],
                  static_cast<float>(std::sin(std::numbers::pi / 256 * (i + 0.5))));
    // 448 zeros, the 128-sample short rise and 448 ones fill the 1024 entries.
    for (int shape = 0; shape < 2; ++shape) {
        const float *tr = t.transition_half[shape];
        for (int i = 0; i < 448; ++i) ASSERT_EQ(tr[i], 0.0f);
        for (int i = 0; i < 128; ++i) ASSERT_EQ(tr[448 + i], t.short_half[shape][i]);
        for (int i = 576; i < 1024; ++i) ASSERT_EQ(tr[i], 1.0f);
    }
}

// Princen-Bradley: each half and its mirror are power complementary, so overlap-add is exact.
TEST(WindowTables, HalvesArePowerComplementary) {
    const window_tables &t = get_window_tables();
    for (int shape = 0; shape < 2; ++shape) {
        for (int i = 0; i < 1024; ++i) {
            const double a = t.long_half[shape][i], b = t.long_half[shape][1023 - i];
            // Rounding to float shifts each value by up to 6e-8 of itself, and so the sum by about
            // 1.2e-7.
            ASSERT_NEAR(a * a + b * b, 1.0, 2e-7);
        }
        for (int i = 0; i < 128; ++i) {
            const double a = t.short_half[shape][i], b = t.short_half[shape][127 - i];
            ASSERT_NEAR(a * a + b * b, 1.0, 2e-7);
        }
    }
}

} // namespace
