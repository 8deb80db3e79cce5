// The processor probe and the environment's choice of level.
#include <gtest/gtest.h>

#include "common/cpu_features.h"

// Levels compare in order of width: chosen may not exceed best, nor best the widest level built
// in.
TEST(CpuFeatures, ProbeIsWithinWhatIsBuilt) {
    const cpu_record &cpu = cpu_features();
    EXPECT_LE(cpu.best, widest_built_level());
    EXPECT_LE(cpu.chosen, cpu.best);
    // Compares addresses, so a copy with equal contents would fail.
    EXPECT_EQ(&cpu, &cpu_features()); // one record, probed once
#if AACPLUG_SSE2
    EXPECT_GE(cpu.best, vector_level::sse2);
#endif
}

// A known name gives the lower of its level and best: "avx2" under avx512 gives avx2, but under
// sse2 gives sse2. A null, empty or unknown text gives best itself, as "AVX2" under avx512 shows.
TEST(CpuFeatures, RequestedLevelNeverExceedsBest) {
    const struct {
        const char *text;
        vector_level best, expect;
    } cases[] = {
        {nullptr, vector_level::avx2, vector_level::avx2},
        {"", vector_level::avx2, vector_level::avx2},
        {"plain", vector_level::avx512, vector_level::plain},
        {"sse2", vector_level::avx2, vector_level::sse2},
        {"avx2", vector_level::avx512, vector_level::avx2},
        {"avx512", vector_level::avx2, vector_level::avx2},
        {"avx2", vector_level::sse2, vector_level::sse2},
        {"AVX2", vector_level::avx512, vector_level::avx512}, // names are lower case
        {"neon", vector_level::sse2, vector_level::sse2},
    };
    // A null text is replaced in the failure message, since streaming a null char pointer is
    // undefined.
    for (const auto &c : cases)
        EXPECT_EQ(requested_vector_level(c.text, c.best), c.expect) << (c.text ? c.text : "none");
    // Round trip: with avx512 as the limit, each level's own name must lead back to that level.
    for (vector_level level : all_vector_levels)
        EXPECT_EQ(requested_vector_level(vector_level_name(level), vector_level::avx512), level);
}
