/*
 * Finds the widest vector level that is both built in and run by the processor, then lets the
 * environment variable lower it but not raise it. Both results are settled together on the first
 * call and shared from then on.
 */
#include "common/cpu_features.h"

#include <cstdlib>
#include <cstring>

namespace {

vector_level probe_best_level() {
    vector_level best = widest_built_level();
#if AACPLUG_WIDE_VECTORS
    // The order matters: a processor failing this test drops to AVX2, which the next test must
    // still confirm before SSE2 is taken.
    if (best == vector_level::avx512 &&
        !(__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") &&
          __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl")))
        best = vector_level::avx2;
    // The AVX2 level's forms also use FMA (every AVX2 processor but a few early ones has it).
    if (best == vector_level::avx2 &&
        !(__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")))
        best = vector_level::sse2;
#endif
    return best;
}

} // namespace

const cpu_record &cpu_features() {
    // Initialised once, even with concurrent first callers; later changes to the variable have no
    // effect.
    static const cpu_record record = [] {
        const vector_level best = probe_best_level();
        return cpu_record{best, requested_vector_level(std::getenv("AACPLUG_VECTOR"), best)};
    }();
    return record;
}

const char *vector_level_name(vector_level level) {
    static const char *const names[VECTOR_LEVEL_COUNT] = {"plain", "sse2", "avx2", "avx512"};
    return names[static_cast<int>(level)];
}

vector_level requested_vector_level(const char *text, vector_level best) {
    if (!text) return best;
    // Asking for "avx512" when best is avx2 gives avx2.
    for (vector_level level : all_vector_levels)
        if (std::strcmp(text, vector_level_name(level)) == 0) return level < best ? level : best;
    return best;
}
