// The place of a global a leaf reads (translate_leaf_globals.cpp): found
// as the callee's own LoadVar would find it on its fresh frame, which
// binds no names, through the callee's cache of the name.
#include "jit/helpers.hpp"
#include "vm/handlers.hpp"
#include "vm/vm.hpp"

using namespace zorv;

extern "C" {

const Value* jit_leaf_global_place(JitContext* ctx, const JitLeafCode* leaf, int64_t name_index) {
    if (!ctx || !ctx->vm || !leaf || ctx->vm->debug_vm) return nullptr;
    Vm& vm = *ctx->vm;
    ChunkRuntime* runtime = vm.runtime_for(leaf->chunk);
    // A function that names itself binds that name on its frame.
    if (runtime->self_name || name_index < 0 || static_cast<uint64_t>(name_index) >= runtime->global_slots.size())
        return nullptr;
    // The cache is the running chunk's: the callee's while it is asked.
    ChunkRuntime* running = vm.chunk;
    vm.chunk = runtime;
    auto index = static_cast<uint32_t>(name_index);
    const GlobalSlot* slot = cached_global(vm, index);
    if (!slot) slot = resolved_global(vm, index);
    vm.chunk = running;
    return slot && slot->binding ? slot->value : nullptr;
}

}  // extern "C"
