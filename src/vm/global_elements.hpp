#pragma once
// The element runs of a global array inside a function (`g[i]`, `g[i].f`,
// `g[i] = v`, `g[i].f = v` with a local or constant index): the element is
// read or written where it lies in the global's binding, so the array is
// never pushed and its count never touched. Each answers null or false
// when the run must execute instruction by instruction instead.
#include <cstdint>

#include "vm/field_access.hpp"

namespace zorv {

// Whether the run's LoadVar can only mean a global (LoadGlobal always
// does); a traced run takes the instructions, which write the trace.
inline bool run_load_is_global(const Vm& vm, const Instruction& load) {
    return load.op == Opcode::LoadGlobal || (!vm.debug_vm && name_means_global(vm, load.a));
}

// The value the run's index load (LoadLocal, LoadConst, or the load of a
// global such as `tasks[current]` uses, of `b`) would push, read where it
// lies; a plain LoadLocal of the loop's code names a slot inside the count.
inline const Value* run_key(const Vm& vm, const Instruction& load, uint32_t b) {
    if (load.op == Opcode::LoadConst) return &vm.chunk->constants[b];
    if (load.op == Opcode::LoadLocal) return &vm.locals[b];
    if (!run_load_is_global(vm, load)) return nullptr;
    const GlobalSlot* slot = cached_global(vm, b);
    return slot ? slot->value : nullptr;
}

// The same when it is an Int.
inline const Value* run_index(const Vm& vm, const Instruction& load, uint32_t b) {
    const Value* index = run_key(vm, load, b);
    return index && index->is(ValueTag::Int) ? index : nullptr;
}

// The position `index` names inside an Array, or false.
inline bool array_position(const Value& array, const Value& index, size_t* at) {
    if (!array.is(ValueTag::Array)) return false;
    auto position = static_cast<uint64_t>(index.as_int());
    if (position >= array.items().size()) return false;
    *at = static_cast<size_t>(position);
    return true;
}

// The element of an Array at an Int index, where it lies, or null.
inline const Value* array_element(const Value& array, const Value& index) {
    size_t at = 0;
    return array_position(array, index, &at) ? &array.items()[at] : nullptr;
}

// LoadGlobal g; load i; IndexGet, `base` at the load: the element.
inline const Value* global_element(const Vm& vm, const Instruction& ins, const Instruction* base) {
    if (!run_load_is_global(vm, base[0])) return nullptr;
    const GlobalSlot* slot = cached_global(vm, ins.a);
    const Value* index = run_index(vm, base[1], ins.b);
    return slot && index ? array_element(*slot->value, *index) : nullptr;
}

// LoadGlobal g; load k; IndexGet over an array with an Int index or a
// dictionary with a text key: the element or entry where it lies (the
// key's text caches its hash), or null when it is missing or the run must
// take the instructions.
inline const Value* global_element_or_entry(const Vm& vm, const Instruction& ins, const Instruction* base) {
    if (!run_load_is_global(vm, base[0])) return nullptr;
    const GlobalSlot* slot = cached_global(vm, ins.a);
    const Value* key = run_key(vm, base[1], ins.b);
    if (!slot || !key) return nullptr;
    const Value& container = *slot->value;
    if (key->is(ValueTag::Int)) return array_element(container, *key);
    if (!key->is(ValueTag::Str) || !container.is(ValueTag::Dict)) return nullptr;
    return container.dict().find_hashed(key->text(), key->payload<StrObject>().hash());
}

// Where a write of `value` at `index` of global `name` stores: the
// global's binding and the element's position, within the nesting limit.
// A write-back run's value is on top of the stack.
inline Binding* global_element_binding(const Vm& vm, uint32_t name, const Value& index, const Value& value,
                                       size_t* at) {
    Binding* binding = mutable_global_binding(vm, name);
    if (!binding || !array_position(binding->value, index, at)) return nullptr;
    if (value.has_object() && !stored_value_fits(value)) return nullptr;
    return binding;
}

inline Binding* written_global_element(Vm& vm, const Instruction& ins, const Instruction* base, size_t* at) {
    if (vm.stack.empty() || !run_load_is_global(vm, base[0])) return nullptr;
    const Value* index = run_index(vm, base[1], ins.b);
    return index ? global_element_binding(vm, ins.a, *index, vm.stack.back(), at) : nullptr;
}

// LoadGlobal g; load i; IndexSet; store g; Pop: the value on top replaces
// the element of an array, or is the entry of a dictionary at an Int or
// text key (either copied first only when shared), as the write through
// the store would do it; the writes that can fail take the instructions.
inline bool set_global_element(Vm& vm, const Instruction& ins, const Instruction* base) {
    if (vm.stack.empty() || !run_load_is_global(vm, base[0])) return false;
    const Value* key = run_key(vm, base[1], ins.b);
    if (!key || (!key->is(ValueTag::Int) && !key->is(ValueTag::Str))) return false;
    const Value& value = vm.stack.back();
    Binding* binding = mutable_global_binding(vm, ins.a);
    if (!binding || (value.has_object() && !stored_value_fits(value))) return false;
    size_t at = 0;
    if (key->is(ValueTag::Str) && binding->value.is(ValueTag::Dict)) {
        write_text_entry(binding->value.mut_dict(), *key, std::move(vm.stack.back()));
    } else if (key->is(ValueTag::Int) && array_position(binding->value, *key, &at)) {
        store_list_item(binding->value, at, std::move(vm.stack.back()));
    } else if (is_dict_kind(binding->value.tag())) {
        prepare_int_key_write(binding->value, *key);
        write_dict_entry(&vm, binding->value, *key, std::move(vm.stack.back()));
    } else {
        return false;
    }
    vm.stack.pop_back();
    return true;
}

// LoadGlobal g; load i; IndexGet; FieldSet f; the same loads; IndexSet;
// store g; Pop: the value on top is written into the struct element's
// field (array and struct copied first only when shared).
inline bool set_global_element_field_in_place(Vm& vm, const Instruction& ins, const Instruction* base) {
    size_t at = 0;
    Binding* binding = written_global_element(vm, ins, base, &at);
    if (!binding || !binding->value.items()[at].is(ValueTag::Struct)) return false;
    Value stored = std::move(vm.stack.back());
    vm.stack.pop_back();
    write_record_field(binding->value.mut_items()[at], vm.chunk->field_caches[ins.d], vm.chunk->chunk->names[ins.c],
                       std::move(stored));
    return true;
}

}  // namespace zorv
