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
    // A function that names itself binds that name on its frame; a method
    // sees its caller's scopes, which its frame, not made yet, would tell.
    if (runtime->self_name || runtime->scope_view != ScopeView::Globals || name_index < 0 ||
        static_cast<uint64_t>(name_index) >= runtime->global_slots.size())
        return nullptr;
    // The callee's cache, read as cached_global reads the running chunk's.
    const GlobalSlot& cached = runtime->global_slots[static_cast<size_t>(name_index)];
    if (cached.binding && cached.epoch == global_slot_key(vm, *runtime) && globals_private(vm))
        return cached.value;
    // Resolved again as the running chunk's would be: the callee's while asked.
    ChunkRuntime* running = vm.chunk;
    vm.chunk = runtime;
    const GlobalSlot* slot = resolved_global(vm, static_cast<uint32_t>(name_index));
    vm.chunk = running;
    return slot && slot->binding ? slot->value : nullptr;
}

}  // extern "C"
