// The one idiom of the kernels with vector forms. Each kernel writes its forms (a function, or a
// record of functions) per level it has them for, lists them in one constexpr table with
// vector_form_table, runs the chosen level's entry through chosen_form, and gives tests and
// benchmarks any level's entry with form_at.
//
// A level's forms are written under its switch from cpu_features.h: AACPLUG_SSE2 for SSE2 (the
// only SSE2 switch), AACPLUG_WIDE_VECTORS for AVX2 and AVX-512 (their functions carry their
// target attributes or sit in files compiled for the level). The plain forms use no intrinsics;
// the compiler's own code for the build's baseline (SSE2 on x86-64) is all they get.
#pragma once

#include <array>
#include <cstddef>

#include "common/cpu_features.h"

// One entry per level, in the order of vector_level.
template <class Form> using vector_forms = std::array<Form, VECTOR_LEVEL_COUNT>;

// The table of a kernel from the forms the build carries, plain first and one per level from
// there; a level above the last listed takes the last one (the widest the kernel has).
template <class Form, size_t N>
constexpr vector_forms<Form> vector_form_table(const Form (&listed)[N]) {
    static_assert(N >= 1 && N <= size_t(widest_built_level()) + 1,
                  "one form per level built, from plain up");
    vector_forms<Form> table{};
    for (size_t level = 0; level < VECTOR_LEVEL_COUNT; ++level)
        table[level] = listed[level < N ? level : N - 1];
    return table;
}

// The entry of a level the processor runs (vector_level_runs).
template <class Form>
constexpr const Form &form_at(const vector_forms<Form> &table, vector_level level) {
    return table[size_t(level)];
}

// The entry of the chosen level (cpu_features().chosen), looked up once.
template <const auto &Table> const auto &chosen_form() {
    static const auto &chosen = Table[size_t(cpu_features().chosen)];
    return chosen;
}
