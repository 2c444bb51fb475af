#pragma once
// A helper's store of a value into a frame slot, as StoreLocal or
// DefineLocal and Pop make it.
#include <cstdint>

#include "jit/context.hpp"
#include "vm/vm.hpp"

namespace zorv {

// Whether a helper's slot index names a slot of the frame compiled code
// runs on (a script's top level has none).
inline bool jit_slot_in_frame(const JitContext* ctx, int64_t slot) {
    return ctx && ctx->vm && !ctx->vm->frames.empty() && slot >= 0 &&
           static_cast<uint64_t>(slot) < ctx->vm->locals_count;
}

// `value` is taken before the slot's old value goes: the slot may hold
// the only owner of what it came from.
inline void jit_store_into_slot(Vm& vm, int64_t to, Value value) {
    vm.locals[to] = std::move(value);
    vm.locals_init[to] = 1;
}

// The value the VM just pushed (the end of a literal built by a helper).
inline int64_t jit_pushed_into_slot(Vm& vm, int64_t to) {
    Value value = std::move(vm.stack.back());
    vm.stack.pop_back();
    jit_store_into_slot(vm, to, std::move(value));
    return 1;
}

}  // namespace zorv
