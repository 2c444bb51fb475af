// Struct refills (struct_refills.hpp): where an operator leaf's struct
// temporary lives, for the caller to name it.
#include "jit/struct_refills.hpp"
#include "vm/jit_state.hpp"
#include "vm/vm.hpp"

extern "C" int64_t jit_temp_place(zorv::JitContext* ctx, int64_t index) {
    zorv::JitState& state = ctx->vm->jit_state();
    return reinterpret_cast<int64_t>(&state.temps[static_cast<size_t>(index)]);
}
