// Test suites run once per vector level. A level the build lacks or the processor cannot run is
// skipped with the reason, so a machine without AVX-512 shows those cases as skipped.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "common/cpu_features.h"

inline void PrintTo(vector_level level, std::ostream *os) {
    *os << vector_level_name(level);
}

class VectorLevelTest : public ::testing::TestWithParam<vector_level> {
  protected:
    void SetUp() override {
        const vector_level level = GetParam();
        if (level > widest_built_level())
            GTEST_SKIP() << "the " << vector_level_name(level) << " forms are not built in";
        if (!vector_level_runs(level))
            GTEST_SKIP() << "this processor cannot run the " << vector_level_name(level)
                         << " forms";
    }
    vector_level level() const { return GetParam(); }
};

inline std::string vector_level_test_name(const ::testing::TestParamInfo<vector_level> &info) {
    return vector_level_name(info.param);
}

// Every level, or the listed ones.
#define INSTANTIATE_VECTOR_LEVELS(suite)                                                           \
    INSTANTIATE_TEST_SUITE_P(Levels, suite, ::testing::ValuesIn(all_vector_levels),                \
                             vector_level_test_name)
#define INSTANTIATE_VECTOR_LEVELS_OF(suite, ...)                                                   \
    INSTANTIATE_TEST_SUITE_P(Levels, suite, ::testing::Values(__VA_ARGS__), vector_level_test_name)
