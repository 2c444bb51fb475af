// The check that a name still means a leaf's function, made at each
// entry of a unit that calls the leaf: through the VM's cache of the
// running chunk's name operand where a LoadVar would use it, by name
// (jit_names_leaf) otherwise.
#include "jit/helpers.hpp"
#include "vm/frame_ops.hpp"
#include "vm/handlers.hpp"
#include "vm/vm.hpp"

using namespace zorv;

namespace {

// Whether operand `name_index` of the running chunk is `name` and means
// the global here, as the element runs' loads decide.
bool operand_means_global(const Vm& vm, const std::string* name, int64_t name_index, int64_t global_only) {
    if (!vm.chunk || name_index < 0 || static_cast<uint64_t>(name_index) >= vm.chunk->global_slots.size())
        return false;
    if (&vm.chunk->chunk->names[static_cast<size_t>(name_index)]->text != name) return false;
    return global_only != 0 || (!vm.debug_vm && name_means_global(vm, static_cast<uint32_t>(name_index)));
}

}  // namespace

extern "C" {

int64_t jit_names_leaf_operand(JitContext* ctx, const std::string* name, int64_t name_index, int64_t global_only,
                               const JitLeafCode* leaf) {
    if (!ctx || !ctx->vm || !ctx->value_stack || !name || !leaf || !leaf->builtins.empty() ||
        !operand_means_global(*ctx->vm, name, name_index, global_only))
        return jit_names_leaf(ctx, name, global_only, leaf);
    Vm& vm = *ctx->vm;
    const GlobalSlot* slot = resolved_global(vm, static_cast<uint32_t>(name_index));
    if (!slot || !slot->value->is(ValueTag::BytecodeFunction)) return 0;
    const BytecodeFunction& function = slot->value->payload<BytecodeFunction>();
    if (function.chunk.get() != leaf->chunk.get() || !function.captures.empty()) return 0;
    if (vm.runtime_for(function.chunk)->plain_arity != leaf->argc) return 0;
    return vm.frames.size() + 1 < kMaxFrames && vm.call_depth + 1 < kMaxFrames ? 1 : 0;
}

}  // extern "C"
