// The vector instruction sets the transforms have forms for. The best one the processor has is
// found once (best_vector_level); the transforms take a level so the tests can run every form the
// processor can execute and compare them.
#pragma once

enum class vector_level { sse2, avx2, avx512 };

// avx2 needs AVX2; avx512 needs AVX-512 F, DQ, BW and VL. Without the wider forms built in (not
// x86-64 Linux) this is sse2.
vector_level best_vector_level();
