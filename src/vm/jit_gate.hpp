#pragma once
// The one way into compiled code, inline at each entry: a call of it
// then saves the caller's registers once, in the entry's own frame.
#include <cstdint>

#include "jit/context.hpp"
#include "jit/entries.hpp"
#include "vm/vm.hpp"

namespace zorv {

// Compiled code is entered through a gate that treats every register as
// clobbered: code that uses a register the ABI says callees keep, without
// restoring it, cannot corrupt the VM frame that called it.
[[gnu::always_inline]] inline int64_t jit_call_gate(const void* code, JitContext* ctx, int64_t arg) {
#if defined(__x86_64__)
    register JitContext* first asm("rdi") = ctx;
    register int64_t second asm("rsi") = arg;
    // The target rides in a scratch register the call may change, so the
    // clobber list can name every other one even in frame-pointer builds.
    register const void* target asm("r11") = code;
    int64_t result;
    // Past the red zone, aligned to 16 at the call, the old stack pointer
    // kept on the stack itself.
    asm volatile(
        "mov %%rsp, %%rax\n\t"
        "sub $128, %%rsp\n\t"
        "and $-16, %%rsp\n\t"
        "push %%rax\n\t"
        "sub $8, %%rsp\n\t"
        "call *%[code]\n\t"
        "add $8, %%rsp\n\t"
        "pop %%rsp"
                 : "=&a"(result), "+r"(first), "+r"(second), [code] "+r"(target)
                 :
                 : "rbx", "rcx", "rdx", "r8", "r9", "r10", "r12", "r13", "r14", "r15", "memory", "cc",
                   "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8", "xmm9", "xmm10", "xmm11",
                   "xmm12", "xmm13", "xmm14", "xmm15");
    return result;
#else
    return reinterpret_cast<JitDirectEntry>(const_cast<void*>(code))(ctx, arg);
#endif
}

// Calls compiled code with the context registered as running.
[[gnu::always_inline]] inline int64_t jit_run_entry(Vm& vm, JitEntry entry, JitContext& ctx) {
    JitContext* outer = vm.jit_running;
    vm.jit_running = &ctx;
    int64_t status = jit_call_gate(reinterpret_cast<const void*>(entry), &ctx, 0);
    vm.jit_running = outer;
    return status;
}

}  // namespace zorv
