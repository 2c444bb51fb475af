// Structs made and reached by compiled code as the VM makes and reaches
// them: a literal of words built by MakeStruct from its site into a
// frame slot, and the fields of a global array's struct elements read and
// written as the VM's global element runs do (the global through its
// cache, the field through the cache of the run's own field instruction,
// the key from the code). Anything else is a side exit that changed
// nothing.
#include <optional>
#include <span>
#include <utility>

#include "interpreter/native_functions/collections/in_place_items.hpp"
#include "jit/helpers.hpp"
#include "jit/site_kinds.hpp"
#include "jit/slot_stores.hpp"
#include "jit/word_arguments.hpp"
#include "vm/argument_block.hpp"
#include "vm/field_access.hpp"
#include "vm/global_elements.hpp"
#include "vm/handlers.hpp"
#include "vm/jit_state.hpp"
#include "vm/vm.hpp"

using namespace zorv;

namespace {

// The run's instructions in the running chunk's loop code, when that
// chunk is the unit's: their caches are the VM's own.
[[gnu::always_inline]] inline const Instruction* run_at(JitContext* ctx, const BytecodeChunk* chunk, int64_t pc,
                                                       size_t length) {
    Vm* vm = ctx ? ctx->vm : nullptr;
    if (!vm || !vm->chunk || vm->chunk->chunk.get() != chunk || pc < 0) return nullptr;
    const std::vector<Instruction>& base = vm->chunk->base_code;
    if (static_cast<uint64_t>(pc) + length > base.size()) return nullptr;
    const Instruction* run = base.data() + pc;
    return run_load_is_global(*vm, run[0]) ? run : nullptr;
}

// The field as the site's word; an Int or a Bool where one is expected,
// the common cases (flags of object code), with no call.
[[gnu::always_inline]] inline bool field_word(JitContext* ctx, int64_t* site, int64_t expected, const Value& field,
                                              int64_t& word) {
    if (expected == kWordInt && field.is(ValueTag::Int)) {
        word = field.as_int();
        return true;
    }
    if (expected == kWordBool && field.is(ValueTag::Bool)) {
        word = int64_t{field.as_bool()};
        return true;
    }
    return jit_site_word(ctx, site, expected, field, word);
}

int64_t refuse(JitContext* ctx) {
    jit_side_exit(ctx, kJitExitNotWord);
    return 0;
}

// The entry the code's own field access finds next time; a parser struct
// answers some names with methods, so its entries are never remembered.
void remember_field(const RecordObject& record, const StrRef& name, JitFieldSite* position) {
    constexpr std::string_view kParser = "ArgParser";
    if (record.name.size() == kParser.size() && record.name == kParser) return;
    jit_cached_field(record.fields, name, position);
}

}  // namespace

namespace {

// The literal at `pc` of the running chunk built on the VM stack from the
// spilled words by the VM's MakeStruct (its site holds the shared table
// every struct of the literal is copied from); false, nothing changed,
// when the chunk is not the one running or the VM refused.
bool build_literal(JitContext* ctx, const int64_t* words, int64_t count, int64_t kinds, const BytecodeChunk* chunk,
                   int64_t pc) {
    Vm* vm = ctx ? ctx->vm : nullptr;
    bool running = vm && !vm->frames.empty() && ctx->value_stack && vm->chunk && vm->chunk->chunk.get() == chunk &&
                   pc >= 0 && static_cast<uint64_t>(pc) < vm->chunk->base_code.size();
    if (!running || vm->chunk->base_code[static_cast<size_t>(pc)].op != Opcode::MakeStruct) return false;
    size_t base = vm->stack.size();
    for (int64_t i = 0; i < count; ++i) vm->stack.push_back(jit_call_argument(i, words, kinds));
    if (op_make_struct(*vm, vm->chunk->base_code[static_cast<size_t>(pc)]) != Flow::Next) {
        vm->shrink_stack(base);
        return false;
    }
    return true;
}

}  // namespace

extern "C" {

int64_t jit_new_struct_slot(JitContext* ctx, const int64_t* words, int64_t count, int64_t kinds, int64_t to,
                            const BytecodeChunk* chunk, int64_t pc) {
    Vm* vm = ctx ? ctx->vm : nullptr;
    bool in_frame = vm && to >= 0 && static_cast<uint64_t>(to) < vm->locals_count;
    if (!in_frame || !build_literal(ctx, words, count, kinds, chunk, pc)) return refuse(ctx);
    return jit_pushed_into_slot(*vm, to);
}

int64_t jit_new_struct_push(JitContext* ctx, const int64_t* words, int64_t count, int64_t kinds, int64_t to,
                            const BytecodeChunk* chunk, int64_t pc) {
    Vm* vm = ctx ? ctx->vm : nullptr;
    bool array = vm && to >= 0 && static_cast<uint64_t>(to) < vm->locals_count && vm->locals[to].is(ValueTag::Array);
    if (!array || !build_literal(ctx, words, count, kinds, chunk, pc)) return refuse(ctx);
    Value made = std::move(vm->stack.back());
    vm->stack.pop_back();
    // The VM's in-place push: a shared array is copied first.
    push_list_item(vm->locals[to], std::move(made));
    vm->locals_init[to] = 1;
    return 1;
}

int64_t jit_new_struct_return(JitContext* ctx, const int64_t* words, int64_t count, int64_t kinds,
                              const BytecodeChunk* chunk, int64_t pc) {
    if (!build_literal(ctx, words, count, kinds, chunk, pc)) return refuse(ctx);
    ctx->vm->jit_state().returned = std::move(ctx->vm->stack.back());
    ctx->vm->stack.pop_back();
    ctx->return_kind = kWordValue;
    ctx->has_return = true;
    return 1;
}

int64_t jit_leaf_new_struct(JitContext* ctx, const int64_t* words, int64_t count, int64_t kinds,
                            const JitLeafCode* leaf, int64_t pc) {
    Vm* vm = ctx ? ctx->vm : nullptr;
    if (!vm || !leaf || count < 0 || count > 32 || (count > 0 && !words)) return 0;
    ChunkRuntime* runtime = vm->runtime_for(leaf->chunk);
    if (pc < 0 || static_cast<uint64_t>(pc) >= runtime->base_code.size()) return 0;
    const Instruction& ins = runtime->base_code[static_cast<size_t>(pc)];
    if (ins.op != Opcode::MakeStruct || !ins.c || ins.c > runtime->struct_sites.size()) return 0;
    // Only the fields given are made and destroyed.
    ArgumentBlock<32> values;
    for (int64_t i = 0; i < count; ++i) values.add(jit_spilled_word(words, kinds, i));
    std::optional<Value> made = site_struct_of(runtime->struct_sites[ins.c - 1], values.values());
    if (!made) return 0;
    vm->jit_state().returned = std::move(*made);
    return 1;
}

int64_t jit_returned_into_slot(JitContext* ctx, int64_t to) {
    Vm& vm = *ctx->vm;
    Value value = std::exchange(vm.jit_state().returned, Value::null());
    if (to >= 0 && static_cast<uint64_t>(to) < vm.locals_count && !vm.frames.empty()) {
        jit_store_into_slot(vm, to, std::move(value));
        return 1;
    }
    ctx->value_stack->push_back(std::move(value));
    jit_side_exit(ctx, kJitExitNotWord);
    return 0;
}

int64_t jit_name_element_field_get(JitContext* ctx, const BytecodeChunk* chunk, int64_t pc, int64_t key,
                                   int64_t* site, int64_t expected, JitFieldSite* position) {
    const Instruction* run = run_at(ctx, chunk, pc, 4);
    if (!run || run[3].op != Opcode::FieldGet) return refuse(ctx);
    Vm& vm = *ctx->vm;
    const GlobalSlot* slot = cached_global(vm, run[0].a);
    size_t at = 0;
    if (!slot || !array_position(*slot->value, Value::from_int(key), &at)) return refuse(ctx);
    const Value& element = slot->value->items()[at];
    if (!element.is(ValueTag::Struct)) return refuse(ctx);
    const Value* field =
        cached_struct_read(vm, element.payload<RecordObject>(), vm.chunk->field_caches[run[3].b], run[3].a);
    if (field && position) remember_field(element.payload<RecordObject>(), chunk->names[run[3].a], position);
    int64_t word = 0;
    return field && field_word(ctx, site, expected, *field, word) ? word : refuse(ctx);
}

int64_t jit_name_element_field_to_slot(JitContext* ctx, const BytecodeChunk* chunk, int64_t pc, int64_t key,
                                       int64_t slot) {
    const Instruction* run = run_at(ctx, chunk, pc, 6);
    Vm* vm = run ? ctx->vm : nullptr;
    if (!vm || run[3].op != Opcode::FieldGet || vm->frames.empty() || slot < 0 ||
        static_cast<uint64_t>(slot) >= vm->locals_count)
        return refuse(ctx);
    const GlobalSlot* global = cached_global(*vm, run[0].a);
    size_t at = 0;
    if (!global || !array_position(*global->value, Value::from_int(key), &at)) return refuse(ctx);
    const Value& element = global->value->items()[at];
    if (!element.is(ValueTag::Struct)) return refuse(ctx);
    const Value* field =
        cached_struct_read(*vm, element.payload<RecordObject>(), vm->chunk->field_caches[run[3].b], run[3].a);
    if (!field) return refuse(ctx);
    jit_store_into_slot(*vm, slot, Value(*field));
    return 1;
}

int64_t jit_name_element_field_set(JitContext* ctx, const BytecodeChunk* chunk, int64_t pc, int64_t key,
                                   int64_t word, int64_t kind, JitFieldSite* position) {
    const Instruction* run = run_at(ctx, chunk, pc, 9);
    if (!run || run[3].op != Opcode::FieldSet) return refuse(ctx);
    Vm& vm = *ctx->vm;
    Value value = jit_word_value(word, kind);
    size_t at = 0;
    Binding* binding = global_element_binding(vm, run[0].a, Value::from_int(key), value, &at);
    if (!binding || !binding->value.items()[at].is(ValueTag::Struct)) return refuse(ctx);
    // The array and the struct are copied first only when shared.
    Value& element = binding->value.mut_items()[at];
    write_record_field(element, vm.chunk->field_caches[run[3].b], chunk->names[run[3].a], std::move(value));
    if (position) remember_field(element.payload<RecordObject>(), chunk->names[run[3].a], position);
    return 1;
}

}  // extern "C"
