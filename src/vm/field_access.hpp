#pragma once
// Struct field reads and writes through their site caches, shared by the
// loop's inline paths and the field handlers. A cache hit costs one
// comparison of key addresses: no hashing, no text comparison.
#include <cstddef>
#include <cstdint>

#include "interpreter/value_nesting.hpp"
#include "vm/data_ops.hpp"
#include "vm/handlers.hpp"

namespace zorv {

inline constexpr size_t kNoField = SIZE_MAX;

// Numbers the field and struct-literal sites of a chunk's loop code, marks
// the element writes to mutable locals (operand b of IndexSetInPlace) and
// fuses the struct field runs; called once per chunk companion.
void add_data_sites(const BytecodeChunk& chunk, ChunkRuntime& runtime);

// Marks each `g[i].f` run whose field feeds a compare-and-jump against a
// slot or a constant, or joins another field of the same element in an
// arithmetic step; after the runs that may claim the load or the test.
void mark_global_field_runs(ChunkRuntime& runtime);

// Marks each `g[i]` read that is the right operand of the + - * / % after
// it, with that step's store into a slot when a proved ArithStorePop
// takes the result; after the slot proof.
void mark_global_element_arith(ChunkRuntime& runtime);

// The slow half of `find_field`: the field by name, remembered for the
// next read of the site; kNoField when the struct has no such field.
size_t refind_field(const DictMap& fields, FieldCache& cache, const StrRef& name);

// A site that found a method before reads no field again, as a rule: no
// entry's cached hash is the name's, which proves the name absent without
// a call or a text comparison. False where it cannot tell.
inline bool lacks_field(const DictMap& fields, const StrRef& name) {
    size_t count = fields.size();
    if (count > 16) return false;
    uint64_t hash = name->hash();
    const auto* entries = fields.entries().data();
    for (size_t i = 0; i < count; ++i) {
        if (entries[i].hash == hash) return false;
    }
    return true;
}

// The entry of a site's field in a struct's table, kNoField when absent.
inline size_t find_field(const DictMap& fields, FieldCache& cache, const StrRef& name) {
    size_t at = cache.position;
    if (at < fields.size() && fields.entries()[at].key.get() == cache.key.get()) return at;
    if (cache.method && lacks_field(fields, name)) return kNoField;
    return refind_field(fields, cache, name);
}

// The method a struct read of the site resolved to, while that binding is
// still the name's and no other thread can change it; else null.
inline const Value* cached_method(const Vm& vm, const RecordObject& record, const FieldCache& cache) {
    uint64_t epoch = vm.globals->environment.structure_epoch();
    if (!cache.method || !globals_private(vm)) return nullptr;
    // One type number is one name; a record without one compares names.
    if (cache.method_epoch == epoch &&
        ((record.type_id && record.type_id == cache.method_type_id) || record.name == cache.method_type)) {
        return &cache.method->value;
    }
    if (!record.type_id || record.type_id != cache.other_type_id || cache.other_epoch != epoch) return nullptr;
    return &cache.other_method->value;
}

// What a FieldGet of a struct pushes when the site's cache can tell: the
// field, or the method found for its type. Null leaves it to the handler.
inline const Value* cached_struct_read(const Vm& vm, const RecordObject& record, FieldCache& cache,
                                       uint32_t name_index) {
    if (cache.arg_parser_name && record.name == "ArgParser") return nullptr;
    // The field where the site found it last, before the name is read.
    size_t at = cache.position;
    if (at < record.fields.size() && record.fields.entries()[at].key.get() == cache.key.get()) {
        return &record.fields.entries()[at].value;
    }
    at = find_field(record.fields, cache, vm.chunk->chunk->names[name_index]);
    if (at != kNoField) return &record.fields.entries()[at].value;
    return cached_method(vm, record, cache);
}

// The method a struct read of the site resolves to when it is a bytecode
// function, so that `s.m(x)` can call it where it lies; null when the
// struct holds a field of that name or the cache cannot tell.
inline const Value* cached_struct_method(const Vm& vm, const RecordObject& record, FieldCache& cache,
                                         uint32_t name_index) {
    // The site's own type again: its number and the epoch, then the proof
    // that no field shadows the method; no field position to compare.
    if (record.type_id && record.type_id == cache.method_type_id && cache.method && !cache.arg_parser_name &&
        cache.method_epoch == vm.globals->environment.structure_epoch() && globals_private(vm) &&
        lacks_field(record.fields, vm.chunk->chunk->names[name_index])) {
        const Value* method = &cache.method->value;
        return method->is(ValueTag::BytecodeFunction) ? method : nullptr;
    }
    if (cache.arg_parser_name && record.name == "ArgParser") return nullptr;
    if (find_field(record.fields, cache, vm.chunk->chunk->names[name_index]) != kNoField) return nullptr;
    const Value* method = cached_method(vm, record, cache);
    return method && method->is(ValueTag::BytecodeFunction) ? method : nullptr;
}

// The field write below for any values, out of line (index_write.cpp):
// `at` is the field's entry or kNoField, `before` what the record recorded
// before it was made private.
void write_record_field_at(RecordObject& record, uint16_t before, size_t at, const StrRef& name, Value value);

// Sets a struct's field through the site's cache, adding it when the
// struct lacks it; the struct is made private first and its recorded nesting
// follows the write where the old and the new value tell it without a
// walk: a chain linked by field writes is then never walked by the
// nesting check.
inline void write_record_field(Value& record_value, FieldCache& cache, const StrRef& name, Value value) {
    // Read first: a private copy holds the same fields.
    uint16_t before = record_value.payload<RecordObject>().nesting;
    RecordObject& record = record_value.mut_payload<RecordObject>();
    size_t at = find_field(record.fields, cache, name);
    // A scalar over a scalar, the common write, leaves the depth as it was.
    if (at != kNoField && !value.has_object() && !record.fields.value_at(at).has_object()) {
        record.fields.value_at(at) = std::move(value);
        record.nesting = before;
        return;
    }
    write_record_field_at(record, before, at, name, std::move(value));
}

// IndexGetInPlace of an array local at an Int position inside it, the
// index on top: the element to replace the index with; else null. A slot
// past the chunk's count took the checked kind.
inline const Value* local_array_element(const Vm& vm, const Instruction& ins) {
    if (vm.stack.empty()) return nullptr;
    const Value& index = vm.stack.back();
    const Value& container = vm.locals[ins.a];
    if (!index.is(ValueTag::Int) || !container.is(ValueTag::Array)) return nullptr;
    auto at = static_cast<uint64_t>(index.as_int());
    const std::vector<Value>& items = container.items();
    return at < items.size() ? &items[at] : nullptr;
}

// IndexGet of an array at an Int position inside it (the index on top,
// the array below): the element; else null.
inline const Value* stack_array_element(const Vm& vm) {
    size_t n = vm.stack.size();
    if (n < 2) return nullptr;
    const Value& index = vm.stack[n - 1];
    const Value& container = vm.stack[n - 2];
    if (!index.is(ValueTag::Int) || !container.is(ValueTag::Array)) return nullptr;
    auto at = static_cast<uint64_t>(index.as_int());
    const std::vector<Value>& items = container.items();
    return at < items.size() ? &items[at] : nullptr;
}

// IndexGet of a Dict by a text it holds (the key on top, the dictionary
// below): the entry; else null, for the handler to word the miss.
const Value* stack_text_entry(const Vm& vm);

// IndexSetInPlace of a marked site into an array local at an Int position
// inside it: the element is replaced (the array copied first when shared)
// and Null left for the index and the value. False leaves it to the handler.
// A site is marked only for a mutable slot inside the chunk's count.
inline bool set_local_array_element(Vm& vm, const Instruction& ins) {
    size_t n = vm.stack.size();  // ... value, index
    if (!ins.b || n < 2) return false;
    const Value& index = vm.stack[n - 1];
    Value& container = vm.locals[ins.a];
    if (!index.is(ValueTag::Int) || !container.is(ValueTag::Array)) return false;
    auto at = static_cast<uint64_t>(index.as_int());
    // A value too deep to store is left to the handler to refuse.
    if (at >= container.items().size() || !store_list_item_fitting(container, static_cast<size_t>(at), vm.stack[n - 2]))
        return false;
    vm.stack.pop_back();
    vm.stack.back() = Value::null();
    return true;
}

// The struct element `a[i]` of the fused runs, with `i` (operand a) and
// `a` (operand b) locals; null when they are not an array and a position
// inside it holding a struct. Both slots are proved inside the chunk's
// count.
inline Value* local_struct_element(Vm& vm, const Instruction& ins) {
    const Value& index = vm.locals[ins.a];
    Value& container = vm.locals[ins.b];
    if (!index.is(ValueTag::Int) || !container.is(ValueTag::Array)) return nullptr;
    auto at = static_cast<uint64_t>(index.as_int());
    const std::vector<Value>& items = container.items();
    if (at >= items.size() || !items[at].is(ValueTag::Struct)) return nullptr;
    return const_cast<Value*>(&items[at]);
}

// LoadLocal i; IndexGetInPlace a; FieldGet f: the field read where the
// element lies (site in operand d, name in c).
inline const Value* local_element_field(Vm& vm, const Instruction& ins) {
    const Value* element = local_struct_element(vm, ins);
    if (!element) return nullptr;
    return cached_struct_read(vm, element->payload<RecordObject>(), vm.chunk->field_caches[ins.d], ins.c);
}

// LoadLocal i; IndexGetInPlace a; FieldSet f; LoadLocal i; IndexSetInPlace
// a; Pop: the value on top is written into the element where it lies. The
// array and the struct are copied first only when another value shares
// them, so a copy held elsewhere never changes. The run is fused only
// where `a` may be mutated. False leaves the instructions to run singly.
inline bool set_local_element_field(Vm& vm, const Instruction& ins) {
    if (vm.stack.empty()) return false;
    if (!local_struct_element(vm, ins)) return false;
    Value& value = vm.stack.back();
    if (value.has_object() && !stored_value_fits(value)) return false;
    Value& element = vm.locals[ins.b].mut_items()[static_cast<size_t>(vm.locals[ins.a].as_int())];
    write_record_field(element, vm.chunk->field_caches[ins.d], vm.chunk->chunk->names[ins.c], std::move(value));
    vm.stack.pop_back();
    return true;
}

// LoadLocal s; FieldSet f; StoreLocal s; Pop: the value on top is written
// into the local struct where it lies, copied first only when another
// value shares it. The run is fused only where the store cannot fail.
inline bool set_local_field(Vm& vm, const Instruction& ins) {
    if (vm.stack.empty() || !vm.locals[ins.a].is(ValueTag::Struct)) return false;
    Value& value = vm.stack.back();
    if (value.has_object() && !stored_value_fits(value)) return false;
    write_record_field(vm.locals[ins.a], vm.chunk->field_caches[ins.d], vm.chunk->chunk->names[ins.c], std::move(value));
    vm.stack.pop_back();
    return true;
}

// IndexGet; FieldSet; load g; load i; IndexSet; store g; Pop, with the
// value, the array and the index on the stack: when the array is the
// global's own value and the index loaded again is the same, the field is
// written into the global's element where it lies (copied first only when
// shared) and the whole run is done. False leaves it to run singly.
inline bool set_global_element_field(Vm& vm, const Instruction& ins, const Instruction& reload) {
    size_t n = vm.stack.size();  // ... value, array, index
    if (n < 3 || vm.debug_vm || (!ins.b && !name_means_global(vm, ins.a))) return false;
    Binding* binding = mutable_global_binding(vm, ins.a);
    if (!binding) return false;
    const Value& index = vm.stack[n - 1];
    const Value& container = vm.stack[n - 2];
    if (!index.is(ValueTag::Int) || !container.is(ValueTag::Array) || container.object() != binding->value.object()) {
        return false;
    }
    // A plain LoadLocal of the loop's code names a slot inside the count.
    const Value* again = nullptr;
    if (reload.op == Opcode::LoadLocal) again = &vm.locals[reload.a];
    if (reload.op == Opcode::LoadConst && reload.a < vm.chunk->constants.size()) again = &vm.chunk->constants[reload.a];
    // A global index (`tasks[current].f = v`): nothing ran since its load.
    if ((reload.op == Opcode::LoadGlobal || reload.op == Opcode::LoadVar) && name_means_global(vm, reload.a)) {
        if (const GlobalSlot* slot = cached_global(vm, reload.a)) again = slot->value;
    }
    if (!again || !again->is(ValueTag::Int) || again->as_int() != index.as_int()) return false;
    auto at = static_cast<uint64_t>(index.as_int());
    if (at >= container.items().size() || !container.items()[at].is(ValueTag::Struct)) return false;
    Value& value = vm.stack[n - 3];
    if (value.has_object() && !stored_value_fits(value)) return false;
    Value stored = std::move(value);
    vm.shrink_stack(n - 3);  // the array's extra holder goes first
    Value& element = binding->value.mut_items()[static_cast<size_t>(at)];
    write_record_field(element, vm.chunk->field_caches[ins.d], vm.chunk->chunk->names[ins.c], std::move(stored));
    return true;
}

}  // namespace zorv
