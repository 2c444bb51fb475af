// Counter steps by their own word: see int_steps.hpp.
#include "vm/int_steps.hpp"

#include <limits>

namespace zorv {

namespace {

// The signed step of `a += k` (code 0) or `a -= k` (code 1) when it fits
// the run's word; x - k and x + (-k) overflow alike, -k being exact.
bool step_word(const Value& k, uint32_t code, int32_t* word) {
    if (!k.is(ValueTag::Int) || code > 1) return false;
    int64_t step = k.as_int();
    if (code == 1) {
        if (step == std::numeric_limits<int64_t>::min()) return false;
        step = -step;
    }
    if (step < std::numeric_limits<int32_t>::min() || step > std::numeric_limits<int32_t>::max()) return false;
    *word = static_cast<int32_t>(step);
    return true;
}

}  // namespace

void mark_int_steps(ChunkRuntime& runtime) {
    for (Instruction& run : runtime.code) {
        if (static_cast<uint8_t>(run.op) != vm_kind::LocalConstArithStore) continue;
        int32_t word;
        if (run.b >= runtime.constants.size() || !step_word(runtime.constants[run.b], run.c, &word)) continue;
        uint8_t kind = run.a == run.d ? vm_kind::IntStep : vm_kind::IntStepInto;
        run = Instruction(static_cast<Opcode>(kind), run.a, run.d, run.c, static_cast<uint32_t>(word));
    }
}

}  // namespace zorv
