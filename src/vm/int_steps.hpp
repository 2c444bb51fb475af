#pragma once
// Counter steps: `i += k` and `i -= k` of a slot by an Int constant. The
// step's arithmetic run (LocalConstArithStore, the slot stored into
// itself) is given the signed step in its own word, so an Int slot steps
// with no constant read and nothing to let go. Marked last, from runs
// already proved inside their slots, so the passes before read the
// arithmetic run; a slot of another type, or an overflow, steps as that
// run would, and what it does not take runs as written.
#include <cstdint>

#include "vm/vm.hpp"

namespace zorv {

// The step an IntStep adds: +k, or -k for `-=`.
[[gnu::always_inline]] inline int64_t int_step_of(const Instruction& run) { return static_cast<int32_t>(run.d); }

// The arithmetic run an IntStep was marked from, for the values it leaves.
inline Instruction as_arith_store(const Instruction& run) {
    Instruction store = run;
    store.op = static_cast<Opcode>(vm_kind::LocalConstArithStore);
    store.d = run.a;
    return store;
}

// Marks the counter steps in `runtime`'s loop code whose step fits a
// signed 32-bit word.
void mark_int_steps(ChunkRuntime& runtime);

}  // namespace zorv
