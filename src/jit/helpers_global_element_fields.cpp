// Helpers of the fields of a global array's struct elements at a computed
// key (see translate_global_element_fields.cpp): read and written as the
// VM's own instructions do, the global through the VM's cache of its
// load, the field through the cache of the run's field instruction.
// Anything else is a side exit that changed nothing.
#include "jit/helpers.hpp"
#include "jit/site_kinds.hpp"
#include "jit/slot_stores.hpp"
#include "vm/field_access.hpp"
#include "vm/global_elements.hpp"
#include "vm/handlers.hpp"
#include "vm/vm.hpp"

using namespace zorv;

namespace {

// The instruction at `pc` of the running chunk's code, when that chunk is
// the unit's: its caches are the VM's own.
const Instruction* running_at(JitContext* ctx, const BytecodeChunk* chunk, int64_t pc) {
    Vm* vm = ctx ? ctx->vm : nullptr;
    if (!vm || !vm->chunk || vm->chunk->chunk.get() != chunk || pc < 0) return nullptr;
    const std::vector<Instruction>& base = vm->chunk->base_code;
    return static_cast<uint64_t>(pc) < base.size() ? base.data() + pc : nullptr;
}

// A parser struct answers some field names with methods: the VM decides,
// and its entries are never remembered for the code's own read.
bool plain_record(const RecordObject& record) {
    constexpr std::string_view kParser = "ArgParser";
    return record.name.size() != kParser.size() || record.name != kParser;
}

int64_t refuse(JitContext* ctx) {
    jit_side_exit(ctx, kJitExitNotWord);
    return 0;
}

// The field the run's FieldGet at `field` reads of the struct at `key` of
// the global the load at `load` names, as the VM reads it; null when any
// of that is not as the run expects. `element` is the struct's Value and
// `read` that FieldGet.
const Value* element_field(JitContext* ctx, const BytecodeChunk* chunk, int64_t load, int64_t field, int64_t key,
                           const Value** element, const Instruction** read) {
    const Instruction* name = running_at(ctx, chunk, load);
    *read = running_at(ctx, chunk, field);
    if (!name || !*read || (*read)->op != Opcode::FieldGet || !run_load_is_global(*ctx->vm, *name)) return nullptr;
    Vm& vm = *ctx->vm;
    const GlobalSlot* global = cached_global(vm, name->a);
    size_t at = 0;
    if (!global || !array_position(*global->value, Value::from_int(key), &at)) return nullptr;
    *element = &global->value->items()[at];
    if (!(*element)->is(ValueTag::Struct)) return nullptr;
    return cached_struct_read(vm, (*element)->payload<RecordObject>(), vm.chunk->field_caches[(*read)->b],
                              (*read)->a);
}

}  // namespace

extern "C" {

int64_t jit_global_element_field_get(JitContext* ctx, const BytecodeChunk* chunk, int64_t load, int64_t field,
                                     int64_t key, int64_t* site, int64_t expected, JitFieldSite* position) {
    const Value* element = nullptr;
    const Instruction* read = nullptr;
    const Value* value = element_field(ctx, chunk, load, field, key, &element, &read);
    if (!value) return refuse(ctx);
    // The entry the code's own read finds next time.
    if (position && plain_record(element->payload<RecordObject>()))
        jit_cached_field(element->payload<RecordObject>().fields, chunk->names[read->a], position);
    if (expected == kWordInt && value->is(ValueTag::Int)) return value->as_int();
    int64_t word = 0;
    return jit_site_word(ctx, site, expected, *value, word) ? word : refuse(ctx);
}

int64_t jit_global_element_field_to_slot(JitContext* ctx, const BytecodeChunk* chunk, int64_t load, int64_t field,
                                         int64_t key, int64_t slot, int64_t iterable) {
    const Value* element = nullptr;
    const Instruction* read = nullptr;
    const Value* value = element_field(ctx, chunk, load, field, key, &element, &read);
    // The builtin gives an array back as it is; of anything else it makes another.
    if (!value || (iterable && !value->is(ValueTag::Array))) return refuse(ctx);
    Vm& vm = *ctx->vm;
    if (vm.frames.empty() || slot < 0 || static_cast<uint64_t>(slot) >= vm.locals_count) return refuse(ctx);
    jit_store_into_slot(vm, slot, *value);
    return 1;
}

int64_t jit_global_element_field_set(JitContext* ctx, const BytecodeChunk* chunk, int64_t load, int64_t field,
                                     int64_t key, int64_t word, int64_t kind) {
    const Instruction* name = running_at(ctx, chunk, load);
    const Instruction* write = running_at(ctx, chunk, field);
    if (!name || !write || write->op != Opcode::FieldSet || !run_load_is_global(*ctx->vm, *name)) return refuse(ctx);
    Vm& vm = *ctx->vm;
    Value value = jit_word_value(word, kind);
    size_t at = 0;
    Binding* binding = global_element_binding(vm, name->a, Value::from_int(key), value, &at);
    if (!binding || !binding->value.items()[at].is(ValueTag::Struct)) return refuse(ctx);
    // The array and the struct are copied first only when shared.
    write_record_field(binding->value.mut_items()[at], vm.chunk->field_caches[write->b], chunk->names[write->a],
                       std::move(value));
    return 1;
}

}  // extern "C"
