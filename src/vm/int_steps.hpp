#pragma once
// Int steps: `j = i + k` and `j = i - k` of slots by an Int constant,
// `i += k` among them. The step's arithmetic run (LocalConstArithStore)
// is given the signed step in its own word, so an Int slot steps with no
// constant read, and a slot stored over that holds nothing is written
// with nothing to let go. Marked last, from runs already proved inside
// their slots, so the passes before read the arithmetic run; any other
// value, or an overflow, steps as that run would, and what it does not
// take runs as written.
#include <cstdint>

#include "vm/vm.hpp"

namespace zorv {

// An Int step's words: a the slot read, b the slot stored (IntStep's
// the same), c the arith code (0 or 1), d the step added (+k, or -k for
// `-`).
[[gnu::always_inline]] inline int64_t int_step_of(const Instruction& run) { return static_cast<int32_t>(run.d); }

// The arithmetic run a step of `runtime`'s code stands for: itself, or
// the one an IntStep there was marked from (its constant is the load's).
inline Instruction arith_store_of(const ChunkRuntime& runtime, const Instruction& run) {
    auto kind = static_cast<uint8_t>(run.op);
    if (kind != vm_kind::IntStep && kind != vm_kind::IntStepInto) return run;
    auto at = static_cast<size_t>(&run - runtime.code.data());
    return Instruction(static_cast<Opcode>(vm_kind::LocalConstArithStore), run.a, runtime.base_code[at + 1].a, run.c,
                       run.b);
}

// Marks the Int steps in `runtime`'s loop code whose step fits a signed
// 32-bit word.
void mark_int_steps(ChunkRuntime& runtime);

}  // namespace zorv
