// The vector levels the kernels have forms for, the build's switches for them, and the one
// processor probe that picks among them. Every kernel with vector forms keeps one table of forms
// per level (vector_forms.h) and takes its entry for cpu_features().chosen once; the tests and
// benchmarks reach any level the processor runs through the same tables.
#pragma once

// Rising; the forms of a level may use every instruction set below it.
enum class vector_level { plain, sse2, avx2, avx512 };
constexpr int VECTOR_LEVEL_COUNT = 4;
constexpr vector_level all_vector_levels[VECTOR_LEVEL_COUNT] = {
    vector_level::plain, vector_level::sse2, vector_level::avx2, vector_level::avx512};

// The SSE2 forms are built wherever the compiler targets SSE2 (x86-64, and the 32-bit Windows
// build, which is compiled with -msse2): AACPLUG_SSE2 is the one switch for them. The AVX2 and
// AVX-512 forms are built where CMake defines AACPLUG_WIDE_VECTORS (x86-64 Linux).
#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#define AACPLUG_SSE2 1
#endif

constexpr vector_level widest_built_level() {
#if AACPLUG_WIDE_VECTORS
    return vector_level::avx512;
#elif AACPLUG_SSE2
    return vector_level::sse2;
#else
    return vector_level::plain;
#endif
}

struct cpu_record {
    // The widest level built in that the processor runs (AVX2: with FMA; AVX-512: F, DQ, BW, VL).
    vector_level best;
    vector_level chosen; // best, or the lower level the environment variable AACPLUG_VECTOR names
};

// Probed on the first call, then kept for the process.
const cpu_record &cpu_features();

// Whether the processor runs the forms of a level (and they are built in).
inline bool vector_level_runs(vector_level level) {
    return level <= cpu_features().best;
}

// "plain", "sse2", "avx2", "avx512".
const char *vector_level_name(vector_level level);

// The level a value of AACPLUG_VECTOR asks for, never above best; best for no value or an unknown
// one.
vector_level requested_vector_level(const char *text, vector_level best);
