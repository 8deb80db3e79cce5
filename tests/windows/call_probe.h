// Calls a function through a hand-made call site, to check its calling convention and its
// tolerance of a stack that is not 16-byte aligned: the arguments are pushed right to left as
// 32-bit words, the stack pointer at the call instruction sits `skew` bytes below a 16-byte
// boundary, and the bytes the callee removed from the stack are measured (4 per argument for
// __stdcall, 0 for __cdecl). 32-bit x86 only.
#pragma once

#include <cstdint>

struct probe_result {
    uint32_t value; // the callee's answer (EAX)
    int32_t popped; // bytes of arguments the callee removed
};

probe_result probe_call(const void *fn, const uint32_t *args, int32_t count, int32_t skew);
