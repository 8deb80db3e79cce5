#include "call_probe.h"

#include <cstring>

// call_probe_raw(fn, args, count, extra, popped): aligns the stack down to 16 bytes, lowers it
// by `extra` bytes, pushes args[count-1] .. args[0], calls fn and stores the change of the stack
// pointer across the call at *popped. EBX, ESI, EDI and EBP are callee-saved, so they carry the
// state across the call; the stack pointer is restored from EDI whatever the callee did.
extern "C" uint32_t __cdecl call_probe_raw(const void *fn, const uint32_t *args, int32_t count,
                                           int32_t extra, int32_t *popped);

asm(R"(
    .text
    .globl _call_probe_raw
    .def _call_probe_raw; .scl 2; .type 32; .endef
_call_probe_raw:
    pushl %ebp
    movl %esp, %ebp
    pushl %ebx
    pushl %esi
    pushl %edi
    movl 12(%ebp), %esi
    movl 16(%ebp), %ecx
    movl %esp, %edi
    andl $-16, %esp
    subl 20(%ebp), %esp
1:  testl %ecx, %ecx
    jz 2f
    decl %ecx
    pushl (%esi,%ecx,4)
    jmp 1b
2:  movl %esp, %ebx
    call *8(%ebp)
    movl %esp, %ecx
    subl %ebx, %ecx
    movl 24(%ebp), %edx
    movl %ecx, (%edx)
    movl %edi, %esp
    popl %edi
    popl %esi
    popl %ebx
    popl %ebp
    ret
)");

probe_result probe_call(const void *fn, const uint32_t *args, int32_t count, int32_t skew) {
    // At the call instruction the stack pointer is 16k - extra - 4 * count.
    const int32_t extra = ((skew - 4 * count) % 16 + 16) % 16;
    probe_result r{};
    r.value = call_probe_raw(fn, args, count, extra, &r.popped);
    return r;
}
