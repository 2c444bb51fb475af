// Index and field assignment. A write changes shared storage in place only
// when the written value is its sole holder. The compiler stores the
// updated container back into its variable right after IndexSet and
// FieldSet; when the variable holds the very storage the instruction
// popped, the write goes through the variable itself, so the extra holder
// on the stack never forces a copy and `a[i] = x` stays O(1).
#include <algorithm>
#include <mutex>
#include <string>

#include "interpreter/value_nesting.hpp"
#include "vm/data_ops.hpp"
#include "vm/field_access.hpp"
#include "vm/handlers.hpp"

namespace zorv {

namespace {

// Depth of a value, walked without recursion, stopping past `limit`. The
// work list is kept per thread (no walk calls out), and values that hold
// none are counted by their holder without a visit.
size_t depth_of(const Value& root, size_t limit) {
    if (!holds_values(root.tag())) return 0;
    thread_local std::vector<std::pair<const Value*, size_t>> work;
    work.clear();
    work.push_back({&root, 0});
    size_t deepest = 0;
    auto add = [](const Value& item, size_t depth) {
        if (holds_values(item.tag())) work.push_back({&item, depth});
    };
    while (!work.empty()) {
        auto [value, depth] = work.back();
        work.pop_back();
        if (depth > deepest) deepest = depth;
        if (deepest > limit) return deepest;
        switch (value->tag()) {
            case ValueTag::Array:
            case ValueTag::Set:
            case ValueTag::Stack:
            case ValueTag::DenseIntDict:
                if (uint16_t nesting = value->payload<ListObject>().nesting) {
                    deepest = std::max(deepest, depth + nesting - 1);
                    break;
                }
                for (const Value& item : value->items()) add(item, depth + 1);
                if (!value->items().empty() && depth + 1 > deepest) deepest = depth + 1;
                break;
            case ValueTag::Dict:
                for (const auto& entry : value->dict()) add(entry.value, depth + 1);
                if (!value->dict().empty() && depth + 1 > deepest) deepest = depth + 1;
                break;
            case ValueTag::Struct:
            case ValueTag::Tagged: {
                const RecordObject& record = value->payload<RecordObject>();
                if (record.nesting) {
                    deepest = std::max(deepest, depth + record.nesting - 1);
                    break;
                }
                const DictMap& fields = record.fields;
                for (const auto& entry : fields) add(entry.value, depth + 1);
                if (!fields.empty() && depth + 1 > deepest) deepest = depth + 1;
                break;
            }
            case ValueTag::FixedDict: {
                const std::vector<Value>& values = value->payload<FixedDictObject>().values;
                for (const Value& item : values) add(item, depth + 1);
                if (!values.empty() && depth + 1 > deepest) deepest = depth + 1;
                break;
            }
            case ValueTag::IntDict: {
                const IntDictMap& map = value->payload<IntDictObject>().map;
                for (const auto& entry : map) add(entry.value, depth + 1);
                if (!map.empty() && depth + 1 > deepest) deepest = depth + 1;
                break;
            }
            case ValueTag::Queue: {
                const auto& items = value->payload<QueueObject>().items;
                for (const Value& item : items) add(item, depth + 1);
                if (!items.empty() && depth + 1 > deepest) deepest = depth + 1;
                break;
            }
            case ValueTag::DenseIntDictInt:
            case ValueTag::DenseIntDictIntFull: break;
            case ValueTag::Return:
            case ValueTag::Result:
            case ValueTag::Option:
                add(value->inner(), depth + 1);
                if (depth + 1 > deepest) deepest = depth + 1;
                break;
            default: break;
        }
    }
    return deepest;
}

// depth_of, answered without a walk when the value records its depth.
size_t held_depth(const Value& value) {
    if (!holds_values(value.tag())) return 0;
    if (uint16_t nesting = recorded_nesting(value)) return nesting - 1u;
    return depth_of(value, kMaxDataNesting);
}

}  // namespace

// The nesting of a record whose fields all tell their depth, else 0.
uint16_t counted_record_nesting(const RecordObject& record) {
    long deepest = -1;
    for (const auto& entry : record.fields) {
        long depth = known_depth(entry.value);
        if (depth < 0) return 0;
        deepest = std::max(deepest, depth);
    }
    if (deepest + 1 > static_cast<long>(kMaxDataNesting)) return 0;
    return static_cast<uint16_t>(deepest + 2);  // an empty record: 1
}

void write_record_field_at(RecordObject& record, uint16_t before, size_t at, const StrRef& name, Value value) {
    DictMap& fields = record.fields;
    Value* old = at != kNoField ? &fields.value_at(at) : nullptr;
    std::optional<uint16_t> after = nesting_after_store(before, old, value);
    if (old) {
        *old = std::move(value);
    } else {
        fields.insert_or_assign(name, std::move(value));
    }
    record.nesting = after ? *after : counted_record_nesting(record);
}

bool held_value_fits(const Value& value) { return held_depth(value) + 1 <= kMaxDataNesting; }

bool added_item_fits(const Value& item) {
    return !item.has_object() || held_depth(item) + 2 <= kMaxDataNesting;
}

namespace {

template <typename Items>
bool all_fit(const Items& items) {
    for (const Value& item : items) {
        if (!stored_value_fits(item)) return false;
    }
    return true;
}

template <typename Map>
bool all_entries_fit(const Map& map) {
    for (const auto& entry : map) {
        if (!stored_value_fits(entry.value)) return false;
    }
    return true;
}

// Whether every value a new collection holds directly is within one level
// of the limit, which keeps the collection within it.
bool children_fit(const Value& collection) {
    switch (collection.tag()) {
        case ValueTag::Array: return all_fit(collection.items());
        case ValueTag::Dict: return all_entries_fit(collection.dict());
        case ValueTag::FixedDict: return all_fit(collection.payload<FixedDictObject>().values);
        case ValueTag::Struct: return all_entries_fit(collection.payload<RecordObject>().fields);
        case ValueTag::Result:
        case ValueTag::Option: return stored_value_fits(collection.inner());
        default: return false;
    }
}

}  // namespace

namespace {

// The nesting an array or record literal within the limit records: one
// more than its depth, found from what its values record, so that building
// a tree or a chain bottom up walks no subtree twice. 0 when a value is
// past the limit.
template <typename Values, typename Get>
uint16_t literal_nesting(const Values& values, Get get) {
    size_t deepest = 0;
    bool empty = true;
    for (const auto& held : values) {
        empty = false;
        size_t depth = held_depth(get(held));
        if (depth + 1 > kMaxDataNesting) return 0;
        deepest = std::max(deepest, depth);
    }
    return static_cast<uint16_t>(empty ? 1 : deepest + 2);
}

// Records the nesting of a fresh literal held only here; false when the
// literal is past the limit.
bool record_nesting(Value& literal) {
    if (literal.is(ValueTag::Array)) {
        uint16_t nesting = literal_nesting(literal.items(), [](const Value& item) -> const Value& { return item; });
        if (nesting) literal.mut_payload<ListObject>().nesting = nesting;
        return nesting != 0;
    }
    RecordObject& record = literal.mut_payload<RecordObject>();
    record.nesting = literal_nesting(record.fields, [](const auto& entry) -> const Value& { return entry.value; });
    return record.nesting != 0;
}

bool records_nesting(const Value& literal) {
    bool kind = literal.is(ValueTag::Array) || literal.is(ValueTag::Struct) || literal.is(ValueTag::Tagged);
    return kind && literal.payload_is_unique();
}

}  // namespace

bool fresh_collection_fits(Value& collection) {
    if (records_nesting(collection)) return record_nesting(collection);
    return children_fit(collection) || depth_of(collection, kMaxDataNesting) <= kMaxDataNesting;
}

std::string data_nesting_message(std::string_view context) {
    return "Maximum data nesting depth of " + std::to_string(kMaxDataNesting) + " exceeded while " +
           std::string(context);
}

Flow push_new_collection(Vm& vm, Value collection, std::string_view context) {
    if (records_nesting(collection)) {
        if (record_nesting(collection)) {
            vm.stack.push_back(std::move(collection));
            return Flow::Next;
        }
        return vm.push_with_depth_check(std::move(collection), context);
    }
    // A literal of scalars, the common case, needs no walk at all.
    if (children_fit(collection)) {
        vm.stack.push_back(std::move(collection));
        return Flow::Next;
    }
    return vm.push_with_depth_check(std::move(collection), context);
}

namespace {

// Outcome of one write: the nesting context, or the message ending the run.
using WriteResult = Result<const char*, std::string>;

WriteResult invalid_assignment() { return fail(std::string("Invalid index assignment")); }

// The element write of IndexSet and IndexSetInPlace, on `container` itself.
// Every check comes before the first change.
WriteResult write_index(Vm* vm, Value& container, const Value& index, Value value) {
    // The commonest write, straight to the table.
    if (index.is(ValueTag::Str) && container.is(ValueTag::Dict)) {
        write_text_entry(container.mut_dict(), index, std::move(value));
        return "updating dictionary entry";
    }
    prepare_int_key_write(container, index);
    if (container.is(ValueTag::Array)) {
        if (!index.is(ValueTag::Int)) return fail(std::string("Invalid index assignment: unsupported array index type"));
        int64_t i = index.as_int();
        size_t length = container.items().size();
        int64_t position = i < 0 ? i + static_cast<int64_t>(length) : i;
        if (position < 0 || static_cast<uint64_t>(position) >= length) {
            return fail("Index out of bounds: " + std::to_string(i));
        }
        store_list_item(container, static_cast<size_t>(position), std::move(value));
        return "updating array element";
    }
    if (!is_dict_kind(container.tag())) return invalid_assignment();
    if (!index.is(ValueTag::Int) && !index.is(ValueTag::Str)) return invalid_assignment();
    return write_dict_entry(vm, container, index, std::move(value));
}

}  // namespace

Result<const char*, std::string> vm_write_index(Vm* vm, Value& container, const Value& index, Value value) {
    return write_index(vm, container, index, std::move(value));
}

namespace {

// The field write of FieldSet, on `object` itself; a struct's field is
// found through the site's cache when there is one.
WriteResult write_field(Value& object, const StrRef& name, Value value, FieldCache* cache) {
    switch (object.tag()) {
        case ValueTag::Struct: {
            if (cache) {
                write_record_field(object, *cache, name, std::move(value));
                return "building struct value";
            }
            DictMap& fields = object.mut_fields();
            if (Value* field = record_field(fields, name)) {
                *field = std::move(value);
            } else {
                fields.insert_or_assign(name, std::move(value));
            }
            return "building struct value";
        }
        case ValueTag::Dict:
            object.mut_dict().insert_or_assign(name, std::move(value));
            return "updating dictionary entry";
        case ValueTag::FixedDict: {
            const FixedDictObject& fixed = object.payload<FixedDictObject>();
            const std::vector<StrRef>& keys = fixed.keys->keys;
            for (size_t i = 0; i < keys.size() && i < fixed.values.size(); ++i) {
                if (keys[i]->text != name->text) continue;
                object.mut_payload<FixedDictObject>().values[i] = std::move(value);
                return "updating dictionary entry";
            }
            DictMap map = fixed_dict_to_dict(fixed);
            map.insert_or_assign(name, std::move(value));
            object = Value::new_dict(std::move(map));
            return "updating dictionary entry";
        }
        case ValueTag::IntDict: {
            DictMap map = int_map_to_dict(object.payload<IntDictObject>().map);
            map.insert_or_assign(name, std::move(value));
            object = Value::new_dict(std::move(map));
            return "updating dictionary entry";
        }
        case ValueTag::DenseIntDict: {
            std::optional<int64_t> key = plain_int_parse(name->text);
            if (!key) {
                DictMap map = dense_values_to_dict(object.items());
                map.insert_or_assign(name, std::move(value));
                object = Value::new_dict(std::move(map));
                return "updating dictionary entry";
            }
            if (*key < 0) {
                IntDictMap map = dense_values_to_int_map(object.items());
                map.insert_or_assign(*key, std::move(value));
                object = value_int_dict(std::move(map));
                return "updating dictionary entry";
            }
            std::vector<Value>& items = object.mut_items();
            size_t k = static_cast<size_t>(*key);
            if (k >= items.size()) items.resize(k + 1);
            items[k] = std::move(value);
            return "updating dictionary entry";
        }
        default: return fail(std::string("Cannot set field on non-struct value"));
    }
}

bool same_storage(const Value& a, const Value& b) {
    return a.tag() == b.tag() && a.has_object() && a.object() == b.object();
}

// Runs `write` on the variable the next instruction stores into, when that
// variable holds the storage of `popped` and the store will succeed. The
// popped copy is dropped first, so the variable becomes the sole holder.
// Answers nothing when the pattern does not apply (the caller then writes
// its popped copy), else the write's outcome with a copy of the updated
// variable pushed.
template <typename Write>
std::optional<WriteResult> write_through_store(Vm& vm, Value& popped, Write&& write) {
    const std::vector<Instruction>& code = vm.chunk->chunk->instructions;
    if (vm.ip >= code.size() || !popped.has_object()) return std::nullopt;
    const Instruction& next = code[vm.ip];
    auto apply = [&](Value& target) -> std::optional<WriteResult> {
        if (!same_storage(target, popped)) return std::nullopt;
        popped = Value();
        WriteResult result = write(target);
        if (result) vm.stack.push_back(target);
        return result;
    };
    // The store after the write puts back what its target already holds:
    // it is done here, and with the Pop after it nothing is pushed at all.
    auto apply_and_store = [&](Value& target) -> std::optional<WriteResult> {
        if (!same_storage(target, popped)) return std::nullopt;
        popped = Value();
        WriteResult result = write(target);
        if (!result) return result;
        if (vm.ip + 1 < code.size() && code[vm.ip + 1].op == Opcode::Pop) {
            vm.ip += 2;
        } else {
            vm.stack.push_back(target);
            vm.ip += 1;
        }
        return result;
    };
    auto through_global = [&](uint32_t name_index) -> std::optional<WriteResult> {
        if (Binding* binding = mutable_global_binding(vm, name_index)) return apply_and_store(binding->value);
        std::lock_guard lock(vm.globals->mutex);
        Binding* found = visible_global(vm, vm.chunk->chunk->names[name_index]->text);
        if (!found || found->kind != BindingKind::Mutable) return std::nullopt;
        return apply(found->value);
    };
    switch (next.op) {
        case Opcode::StoreLocal: {
            if (next.a >= vm.locals_count) return std::nullopt;
            const auto& kinds = vm.chunk->chunk->local_binding_kinds;
            BindingKind kind = next.a < kinds.size() ? kinds[next.a] : BindingKind::Mutable;
            if (kind != BindingKind::Mutable && vm.locals_init[next.a]) return std::nullopt;
            auto written = apply_and_store(vm.locals[next.a]);
            if (written && *written) vm.locals_init[next.a] = 1;
            return written;
        }
        case Opcode::StoreGlobal: return through_global(next.a);
        case Opcode::StoreVar: {
            const StrRef& name = vm.chunk->chunk->names[next.a];
            CallFrame* frame = vm.current_frame();
            if (frame) {
                const CaptureMap* cells = frame->capture_cells();
                if (cells && cells->find(name->text)) return std::nullopt;
                if (NamedValue* named = frame->find_named(name->text)) {
                    if (named->kind != BindingKind::Mutable) return std::nullopt;
                    return apply_and_store(named->value);
                }
            }
            return through_global(next.a);
        }
        case Opcode::StoreCapture: {
            CallFrame* frame = vm.current_frame();
            const BytecodeChunk& chunk = *vm.chunk->chunk;
            if (!frame || next.a >= chunk.upvalues.size()) return std::nullopt;
            const CaptureMap* cells = frame->capture_cells();
            const CaptureCellRef* cell = cells ? cells->find(chunk.upvalues[next.a]) : nullptr;
            if (!cell) return std::nullopt;
            std::lock_guard lock((*cell)->mutex);
            return apply((*cell)->value);
        }
        default: return std::nullopt;
    }
}

// The element of a local container that `a[i].f = v` writes back right
// after FieldSet: the next two instructions load a local or constant index
// and store into that local's container in place.
Value* element_written_back(Vm& vm, const Value& popped) {
    const std::vector<Instruction>& code = vm.chunk->chunk->instructions;
    if (vm.locals_count == 0 || vm.ip + 1 >= code.size() || !popped.has_object()) return nullptr;
    const Instruction& load = code[vm.ip];
    const Instruction& store = code[vm.ip + 1];
    if (store.op != Opcode::IndexSetInPlace || store.a >= vm.locals_count) return nullptr;
    const auto& kinds = vm.chunk->chunk->local_binding_kinds;
    if (store.a < kinds.size() && kinds[store.a] != BindingKind::Mutable) return nullptr;
    const Value* index = nullptr;
    if (load.op == Opcode::LoadLocal && load.a < vm.locals_count) {
        index = &vm.locals[load.a];
    } else if (load.op == Opcode::LoadConst && load.a < vm.chunk->constants.size()) {
        index = &vm.chunk->constants[load.a];
    }
    Value& container = vm.locals[store.a];
    if (!index || !index->is(ValueTag::Int) || !container.is(ValueTag::Array)) return nullptr;
    if (!container.payload_is_unique()) return nullptr;
    int64_t i = index->as_int();
    size_t length = container.items().size();
    int64_t position = i < 0 ? i + static_cast<int64_t>(length) : i;
    if (position < 0 || static_cast<uint64_t>(position) >= length) return nullptr;
    Value& element = container.mut_items()[static_cast<size_t>(position)];
    return same_storage(element, popped) ? &element : nullptr;
}

// Whether `load` reads the variable that `store` writes.
bool loads_stored_variable(const Instruction& load, const Instruction& store) {
    if (load.a != store.a) return false;
    switch (store.op) {
        case Opcode::StoreGlobal: return load.op == Opcode::LoadGlobal;
        case Opcode::StoreVar: return load.op == Opcode::LoadVar;
        case Opcode::StoreCapture: return load.op == Opcode::LoadCapture;
        default: return false;
    }
}

// The value an index load pushes, when reading it has no effect.
const Value* plain_index_operand(Vm& vm, const Instruction& load) {
    switch (load.op) {
        case Opcode::LoadConst: return load.a < vm.chunk->constants.size() ? &vm.chunk->constants[load.a] : nullptr;
        case Opcode::LoadLocal: return load.a < vm.locals_count ? &vm.locals[load.a] : nullptr;
        case Opcode::LoadGlobal: {
            const GlobalSlot* slot = cached_global(vm, load.a);
            return slot && slot->binding ? slot->value : nullptr;
        }
        default: return nullptr;
    }
}

// `g[i].f = v` with `g` a global, a name of the frame or a captured
// variable: the code after FieldSet loads `g` and the index again, writes
// the element back with IndexSet and stores `g` (at top level after
// EnsureMutableGlobalForMutation). When `g` alone holds its array, the
// field is written in the element where it lies and that write-back is
// skipped, leaving the array as the store would. Answers nothing when the
// pattern does not apply.
std::optional<WriteResult> write_element_field_back(Vm& vm, Value& popped, const StrRef& name, Value& value,
                                                    FieldCache* cache) {
    const std::vector<Instruction>& code = vm.chunk->chunk->instructions;
    size_t at = vm.ip;
    bool ensure = at < code.size() && code[at].op == Opcode::EnsureMutableGlobalForMutation;
    if (ensure) ++at;
    if (at + 3 >= code.size()) return std::nullopt;
    const Instruction& store = code[at + 3];
    if (code[at + 2].op != Opcode::IndexSet || !loads_stored_variable(code[at], store)) return std::nullopt;
    if (ensure && (store.op != Opcode::StoreGlobal || code[vm.ip].a != store.a)) return std::nullopt;
    // The store writes its trace line.
    if (store.op == Opcode::StoreVar && vm.debug_vm) return std::nullopt;
    const Value* index = plain_index_operand(vm, code[at + 1]);
    if (!index || !index->is(ValueTag::Int)) return std::nullopt;
    StoreBackTarget target = store_back_target(vm, store);
    if (!target) return std::nullopt;
    Value& container = *target.value;
    if (!container.is(ValueTag::Array) || !container.payload_is_unique()) return std::nullopt;
    int64_t i = index->as_int();
    size_t length = container.items().size();
    int64_t position = i < 0 ? i + static_cast<int64_t>(length) : i;
    if (position < 0 || static_cast<uint64_t>(position) >= length) return std::nullopt;
    Value& element = container.mut_items()[static_cast<size_t>(position)];
    if (!same_storage(element, popped)) return std::nullopt;
    popped = Value();
    WriteResult written = write_field(element, name, std::move(value), cache);
    if (written) {
        vm.stack.push_back(container);
        vm.ip = at + 4;
    }
    return written;
}

// Pushes a written container. A stored value within the limit keeps the
// container within it; otherwise the full check reports the failure.
Flow push_written(Vm& vm, Value container, const char* context, bool fits) {
    if (!fits) return vm.push_with_depth_check(std::move(container), context);
    vm.stack.push_back(std::move(container));
    return Flow::Next;
}

}  // namespace

// `g[i + 1] = v`: the index is computed, so no element run holds the
// statement, and the write through the store would find the same binding
// after popping every operand. The stack's copy of the array is dropped
// first, so the binding holds it alone.
bool set_element_of_stored_global(Vm& vm, const Instruction* next) {
    // A store is never last: the end marker follows it.
    const Instruction& store = next[0];
    if (store.op == Opcode::StoreVar) {
        if (vm.debug_vm || !name_means_global(vm, store.a)) return false;
    } else if (store.op != Opcode::StoreGlobal) {
        return false;
    }
    if (next[1].op != Opcode::Pop) return false;
    size_t n = vm.stack.size();
    if (n < 3) return false;
    const Value& index = vm.stack[n - 1];
    Value& container = vm.stack[n - 2];
    Value& value = vm.stack[n - 3];
    if (!index.is(ValueTag::Int) || !container.is(ValueTag::Array)) return false;
    auto at = static_cast<uint64_t>(index.as_int());
    if (at >= container.items().size() || (value.has_object() && !stored_value_fits(value))) return false;
    Binding* binding = mutable_global_binding(vm, store.a);
    if (!binding || !same_storage(binding->value, container)) return false;
    container = Value();
    store_list_item(binding->value, static_cast<size_t>(at), std::move(value));
    vm.stack.pop_back();
    vm.stack.pop_back();
    vm.stack.pop_back();
    return true;
}

Flow op_index_set(Vm& vm, const Instruction&) {
    if (vm.stack.size() < 3) {
        vm.stack.clear();
        return vm.abort_with("Stack underflow");
    }
    Value index = std::move(vm.stack.back());
    vm.stack.pop_back();
    Value container = std::move(vm.stack.back());
    vm.stack.pop_back();
    Value value = std::move(vm.stack.back());
    vm.stack.pop_back();
    bool fits = stored_value_fits(value);
    if (fits) {
        auto through = write_through_store(vm, container, [&](Value& target) {
            return write_index(&vm, target, index, std::move(value));
        });
        if (through) return *through ? Flow::Next : vm.end_with(std::move(*through).error());
    }
    WriteResult written = write_index(&vm, container, index, std::move(value));
    if (!written) return vm.end_with(std::move(written).error());
    return push_written(vm, std::move(container), *written, fits);
}

Flow op_index_set_in_place(Vm& vm, const Instruction& ins) {
    if (vm.stack.size() < 2) {
        vm.stack.clear();
        return vm.abort_with("Stack underflow");
    }
    Value index = std::move(vm.stack.back());
    vm.stack.pop_back();
    Value value = std::move(vm.stack.back());
    vm.stack.pop_back();
    const BytecodeChunk& chunk = *vm.chunk->chunk;
    if (!vm.has_slot_window()) return vm.abort_with("IndexSetInPlace requires call frame");
    if (ins.a < chunk.local_binding_kinds.size() && chunk.local_binding_kinds[ins.a] != BindingKind::Mutable) {
        std::string name = ins.a < chunk.local_names.size() ? chunk.local_names[ins.a]
                                                            : "<local:" + std::to_string(ins.a) + ">";
        return vm.end_with(refused_binding_message(chunk.local_binding_kinds[ins.a], name, true));
    }
    if (ins.a >= vm.locals_count) return vm.abort_with("Invalid local slot: " + std::to_string(ins.a));
    if (value.has_object() && !stored_value_fits(value)) [[unlikely]] {
        bool array = vm.locals[ins.a].is(ValueTag::Array);
        return vm.end_with(data_nesting_message(array ? "updating array element" : "updating dictionary entry"));
    }
    WriteResult written = write_index(nullptr, vm.locals[ins.a], index, std::move(value));
    if (!written) return vm.end_with(std::move(written).error());
    vm.stack.push_back(Value::null());
    return Flow::Next;
}

Flow op_field_set(Vm& vm, const Instruction& ins) {
    if (vm.stack.size() < 2) {
        vm.stack.clear();
        return vm.abort_with("Stack underflow");
    }
    Value object = std::move(vm.stack.back());
    vm.stack.pop_back();
    Value value = std::move(vm.stack.back());
    vm.stack.pop_back();
    const StrRef& name = vm.chunk->chunk->names[ins.a];
    FieldCache* cache = ins.b ? &vm.chunk->field_caches[ins.b] : nullptr;
    bool fits = stored_value_fits(value);
    if (fits && object.is(ValueTag::Struct)) {
        if (Value* element = element_written_back(vm, object)) {
            // The element is updated where it lies, which is all the index
            // load and IndexSetInPlace that follow would do: skip them and
            // leave the Null that IndexSetInPlace leaves.
            object = Value();
            WriteResult written = write_field(*element, name, std::move(value), cache);
            if (!written) return vm.end_with(std::move(written).error());
            vm.stack.push_back(Value::null());
            vm.ip += 2;
            return Flow::Next;
        }
    }
    if (fits && object.is(ValueTag::Struct)) {
        if (auto through = write_element_field_back(vm, object, name, value, cache)) {
            return *through ? Flow::Next : vm.end_with(std::move(*through).error());
        }
    }
    if (fits) {
        auto through = write_through_store(vm, object, [&](Value& target) {
            return write_field(target, name, std::move(value), cache);
        });
        if (through) return *through ? Flow::Next : vm.end_with(std::move(*through).error());
    }
    WriteResult written = write_field(object, name, std::move(value), cache);
    if (!written) return vm.end_with(std::move(written).error());
    return push_written(vm, std::move(object), *written, fits);
}

}  // namespace zorv
