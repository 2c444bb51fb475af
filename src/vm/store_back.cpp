// Updates in place of a variable the next instruction overwrites with the
// result: `a = push(a, x)` (and the other builtins that give back their
// first argument with one item more) and `s = s + t`. The variable's own
// reference is what keeps the payload shared, and it is about to be
// replaced, so giving it up first leaves the payload with one holder and
// the update needs no copy. Another holder (`let b = a`) still gets its
// copy on write. Only stores that cannot fail qualify, so no handler ever
// sees the variable changed by an instruction that then failed.
#include <optional>

#include "benchmarks/runtime_measurements.hpp"
#include "interpreter/native_functions/collections/in_place_items.hpp"
#include "vm/data_ops.hpp"
#include "vm/handlers.hpp"
#include "vm/moved_arguments.hpp"

namespace zorv {

namespace {

// A cell other threads may reach: it is written only under its lock.
StoreBackTarget locked(CaptureCell* cell) {
    StoreBackTarget target;
    target.lock = std::unique_lock<SpinLock>(cell->mutex);
    target.value = &cell->value;
    target.cell = true;
    return target;
}

StoreBackTarget plain(Value* value) {
    StoreBackTarget target;
    target.value = value;
    return target;
}

StoreBackTarget global_target(const Vm& vm, uint32_t name_index) {
    Binding* binding = mutable_global_binding(vm, name_index);
    return binding ? plain(&binding->value) : StoreBackTarget{};
}

// StoreVar inside a call: a capture cell, then a named value of the frame,
// then a global, each only where the store cannot be refused.
StoreBackTarget store_var_target(Vm& vm, const Instruction& next) {
    CallFrame* frame = vm.current_frame();
    if (!frame) return global_target(vm, next.a);
    const std::string& name = vm.chunk->chunk->names[next.a]->text;
    const CaptureMap* cells = frame->capture_cells();
    if (cells && !cells->empty()) {
        if (const CaptureCellRef* cell = cells->find(name)) {
            const uint8_t* kind = frame->capture_kinds()->find(name);
            if (kind && static_cast<BindingKind>(*kind) != BindingKind::Mutable) return {};
            return locked(cell->get());
        }
    }
    if (NamedValue* named = frame->find_named(name)) {
        return named->kind == BindingKind::Mutable ? plain(&named->value) : StoreBackTarget{};
    }
    return global_target(vm, next.a);
}

}  // namespace

StoreBackTarget store_back_target(Vm& vm, const Instruction& next) {
    switch (next.op) {
        case Opcode::StoreLocal:
            // The loop's copy gives let/const slots and slots past the
            // count a kind of their own.
            return plain(&vm.locals[next.a]);
        case Opcode::StoreGlobal: return global_target(vm, next.a);
        case Opcode::StoreVar: return store_var_target(vm, next);
        case Opcode::StoreCapture: {
            // Without a cell the capture stands for a global: left alone.
            CaptureCell* cell = vm.current_frame() ? capture_cell_for(vm, next.a) : nullptr;
            return cell ? locked(cell) : StoreBackTarget{};
        }
        default: return {};
    }
}

bool skip_store_back(Vm& vm, const Instruction& store) {
    const Instruction& after = (&store)[1];
    if (after.op != Opcode::Pop) return false;
    switch (store.op) {
        case Opcode::StoreLocal: vm.locals_init[store.a] = 1; break;
        case Opcode::StoreGlobal:
        case Opcode::StoreCapture: break;
        // The store writes its trace line.
        case Opcode::StoreVar:
            if (vm.debug_vm) return false;
            break;
        default: return false;
    }
    vm.ip += 2;
    return true;
}

namespace {

// A local array element or local struct that the code after a call
// writes a field of, and how many instructions that write takes.
struct FieldStore {
    Value* owner = nullptr;  // the local: an array, or the struct itself
    size_t position = 0;     // of the element, in an array owner
    const StrRef* name = nullptr;
    size_t length = 0;
};

// An Int index that a plain load pushes: a constant or a local (a slot
// past the count took the checked kind).
std::optional<int64_t> plain_int_index(Vm& vm, const Instruction& load) {
    const Value* index = nullptr;
    if (load.op == Opcode::LoadConst && load.a < vm.chunk->constants.size()) index = &vm.chunk->constants[load.a];
    if (load.op == Opcode::LoadLocal) index = &vm.locals[load.a];
    if (!index || !index->is(ValueTag::Int)) return std::nullopt;
    return index->as_int();
}

// `a[i].f = <value>` as the compiler lowers it (index load, IndexGetInPlace
// a, FieldSet f, the same load, IndexSetInPlace a, Pop) with `a` a mutable
// local array and `i` inside it, or `s.f = <value>` (LoadLocal s, FieldSet
// f, StoreLocal s, Pop) with `s` a local struct: stores that cannot fail.
// The loop code's plain loads, stores and in-place reads of slots name
// slots inside the count.
FieldStore field_store_at(Vm& vm, const Instruction* at) {
    const auto& names = vm.chunk->chunk->names;
    // The loop code holds a plain StoreLocal only for a mutable slot in range.
    if (at[0].op == Opcode::LoadLocal && at[1].op == Opcode::FieldSet && at[2].op == Opcode::StoreLocal &&
        at[2].a == at[0].a && at[3].op == Opcode::Pop && at[1].a < names.size()) {
        Value& record = vm.locals[at[0].a];
        return record.is(ValueTag::Struct) ? FieldStore{&record, 0, &names[at[1].a], 4} : FieldStore{};
    }
    if (at[0].op != Opcode::LoadConst && at[0].op != Opcode::LoadLocal) return {};
    if (at[1].op != Opcode::IndexGetInPlace || at[2].op != Opcode::FieldSet || at[2].a >= names.size()) return {};
    if (at[3] != at[0] || at[4].op != Opcode::IndexSetInPlace || at[4].a != at[1].a || !at[4].b) return {};
    if (at[5].op != Opcode::Pop) return {};
    std::optional<int64_t> index = plain_int_index(vm, at[0]);
    Value& array = vm.locals[at[1].a];
    if (!index || !array.is(ValueTag::Array)) return {};
    int64_t length = static_cast<int64_t>(array.items().size());
    int64_t position = *index < 0 ? *index + length : *index;
    if (position < 0 || position >= length) return {};
    if (!array.items()[static_cast<size_t>(position)].is(ValueTag::Struct)) return {};
    return {&array, static_cast<size_t>(position), &names[at[2].a], 6};
}

const Value* field_of(const Value& record, const StrRef& name) {
    return record_field(record.payload<RecordObject>().fields, name);
}

// `a[i].f = push(a[i].f, x)` (or another growing builtin) and
// `s.f = push(s.f, x)`: the item goes into the collection where the field
// holds it, each owner on the way copied first only when shared, and the
// write-back is skipped.
bool update_field_in_place(Vm& vm, const Instruction& next, Growing growing) {
    size_t n = vm.stack.size();
    FieldStore store = field_store_at(vm, &next);
    if (!store.owner) return false;
    bool in_array = store.owner->is(ValueTag::Array);
    const Value& record = in_array ? store.owner->items()[store.position] : *store.owner;
    const Value* field = field_of(record, *store.name);
    const Value& collection = vm.stack[n - 3];
    if (!field || !field->is(collection.tag()) || field->object() != collection.object()) return false;
    if (!added_item_fits(vm.stack[n - 2])) return false;
    add_runtime_counter(RuntimeCounter::VmCallOpcodes);
    Value item = std::move(vm.stack[n - 2]);
    vm.shrink_stack(n - 3);
    Value& owner = in_array ? store.owner->mut_items()[store.position] : *store.owner;
    Value* place = record_field(owner.mut_fields(), *store.name);
    add_item(growing, *place, std::move(item));
    vm.ip += store.length;
    return true;
}

// The element of a local that `a[i] = <value>` writes (the index load,
// IndexSetInPlace a, Pop) where that store cannot fail: `a` a mutable
// local array with the Int `i` inside it, or a dictionary holding the
// key `i` (text, or an Int of an Int-keyed one).
struct ElementStore {
    Value* container = nullptr;
    size_t position = 0;             // in an array or a fixed dictionary
    const Value* key = nullptr;      // of a dictionary
    const Value* element = nullptr;  // where it lies now
};

// The site's mark (operand b) holds for a mutable slot inside the count.
ElementStore element_store_at(Vm& vm, const Instruction* at) {
    if (at[0].op != Opcode::LoadConst && at[0].op != Opcode::LoadLocal) return {};
    if (at[1].op != Opcode::IndexSetInPlace || at[2].op != Opcode::Pop || !at[1].b) return {};
    Value& container = vm.locals[at[1].a];
    const Value* index = nullptr;
    if (at[0].op == Opcode::LoadConst && at[0].a < vm.chunk->constants.size()) index = &vm.chunk->constants[at[0].a];
    if (at[0].op == Opcode::LoadLocal) index = &vm.locals[at[0].a];
    if (!index) return {};
    if (container.is(ValueTag::Array) && index->is(ValueTag::Int)) {
        int64_t length = static_cast<int64_t>(container.items().size());
        int64_t position = index->as_int() < 0 ? index->as_int() + length : index->as_int();
        if (position < 0 || position >= length) return {};
        auto at_position = static_cast<size_t>(position);
        return {&container, at_position, nullptr, &container.items()[at_position]};
    }
    const Value* element = nullptr;
    if (container.is(ValueTag::Dict) && index->is(ValueTag::Str)) element = container.dict().find(index->text());
    if (container.is(ValueTag::FixedDict) && index->is(ValueTag::Str)) {
        const FixedDictObject& fixed = container.payload<FixedDictObject>();
        for (size_t i = 0; i < fixed.entry_count(); ++i) {
            if (fixed.keys->keys[i]->text == index->text()) return {&container, i, index, &fixed.values[i]};
        }
    }
    // Writes of Int keys are counted when dictionaries are profiled.
    if (container.is(ValueTag::IntDict) && index->is(ValueTag::Int) && !vm.profile_hashmaps) {
        element = container.payload<IntDictObject>().map.find(index->as_int());
    }
    return element ? ElementStore{&container, 0, index, element} : ElementStore{};
}

// Where the item goes: the element found, its container made private.
Value* stored_element(const ElementStore& store) {
    Value& container = *store.container;
    switch (container.tag()) {
        case ValueTag::Array: return &container.mut_items()[store.position];
        case ValueTag::Dict: return container.mut_dict().find(store.key->text());
        case ValueTag::FixedDict: return &container.mut_payload<FixedDictObject>().values[store.position];
        default: return container.mut_payload<IntDictObject>().map.find(store.key->as_int());
    }
}

// `a[i] = push(a[i], x)` (or another growing builtin): the item goes into
// the element where it lies, `a` copied first only when another holder
// shares it, and the write-back is skipped.
bool update_element_in_place(Vm& vm, const Instruction& next, Growing growing) {
    size_t n = vm.stack.size();
    if (!vm.has_slot_window()) return false;
    ElementStore store = element_store_at(vm, &next);
    const Value& collection = vm.stack[n - 3];
    if (!store.element || !store.element->is(collection.tag()) || store.element->object() != collection.object()) {
        return false;
    }
    if (!added_item_fits(vm.stack[n - 2])) return false;
    add_runtime_counter(RuntimeCounter::VmCallOpcodes);
    Value item = std::move(vm.stack[n - 2]);
    vm.stack[n - 3].release_beside_private();
    vm.shrink_stack(n - 3);
    add_item(growing, *stored_element(store), std::move(item));
    vm.ip += 3;
    return true;
}

// `a = push(a, x)` as a statement with `a` a mutable local array, the
// common case of the update below taken without building a target: the
// same steps, in the same order.
[[gnu::always_inline]] inline bool push_into_local(Vm& vm, const Instruction& store, Growing growing, bool callee_on_stack) {
    size_t n = vm.stack.size() - (callee_on_stack ? 1 : 0);  // ... collection, item
    if (growing != Growing::Push || store.op != Opcode::StoreLocal || (&store)[1].op != Opcode::Pop) return false;
    Value& slot = vm.locals[store.a];
    Value& collection = vm.stack[n - 2];
    if (!collection.is(ValueTag::Array) || !slot.is(ValueTag::Array) || slot.object() != collection.object() ||
        !stored_value_fits(vm.stack[n - 1])) {
        return false;
    }
    add_runtime_counter(RuntimeCounter::VmCallOpcodes);
    collection.release_beside_private();
    // The item goes straight from the stack into the array (no stop in a
    // temporary); the stack cannot move meanwhile, the array is not it.
    push_list_item(slot, std::move(vm.stack[n - 1]));
    // The callee, the moved item and the released collection: single pops
    // cost less than a general erase.
    if (callee_on_stack) vm.stack.pop_back();
    vm.stack.pop_back();
    vm.stack.pop_back();
    vm.locals_init[store.a] = 1;
    vm.ip += 2;
    return true;
}

// A collection that only the stack holds (a field moved out of a record
// that dies, see moved_arguments.hpp) is the call's to consume: the item
// goes into it where it lies, which is the builtin's result.
bool grow_unique_argument(Vm& vm, Growing growing) {
    size_t n = vm.stack.size();
    Value& collection = vm.stack[n - 3];
    if (!collection.payload_is_unique() || !added_item_fits(vm.stack[n - 2])) return false;
    add_runtime_counter(RuntimeCounter::VmCallOpcodes);
    Value item = std::move(vm.stack[n - 2]);
    vm.shrink_stack(n - 2);
    add_item(growing, vm.stack.back(), std::move(item));
    return true;
}

// Appends the items of `tail` to the array `into` holds, moved out when
// the stack held `tail` alone. The result records no nesting, as a new
// array from the builtin would not.
void append_items(Value& into, Value tail) {
    std::vector<Value>& items = into.mut_items();
    if (tail.payload_is_unique()) {
        std::vector<Value>& moved = tail.mut_items();
        items.insert(items.end(), std::make_move_iterator(moved.begin()), std::make_move_iterator(moved.end()));
    } else {
        const std::vector<Value>& copied = tail.items();
        items.insert(items.end(), copied.begin(), copied.end());
    }
    into.mut_payload<ListObject>().nesting = 0;
}

// `a = concat(a, b)` of two arrays, and `concat(x, b)` of an array only
// the stack holds (the result of another call): b's items go onto the end
// of the first array where it lies instead of both being copied into a
// new one, so a loop of such concats stays linear. An array joined to
// itself, other kinds and counts take the builtin, which words refusals.
bool concat_in_place(Vm& vm, const Instruction& next) {
    size_t n = vm.stack.size();  // ... first, tail, callee
    const Value& first = vm.stack[n - 3];
    const Value& tail = vm.stack[n - 2];
    if (!first.is(ValueTag::Array) || !tail.is(ValueTag::Array) || first.object() == tail.object()) return false;
    if (first.payload_is_unique()) {
        add_runtime_counter(RuntimeCounter::VmCallOpcodes);
        Value moved = std::move(vm.stack[n - 2]);
        vm.shrink_stack(n - 2);
        append_items(vm.stack.back(), std::move(moved));
        return true;
    }
    if (next.op != Opcode::StoreLocal && next.op != Opcode::StoreGlobal && next.op != Opcode::StoreVar &&
        next.op != Opcode::StoreCapture) {
        return false;
    }
    StoreBackTarget target = store_back_target(vm, next);
    if (!target || !target.value->is(ValueTag::Array) || target.value->object() != first.object()) return false;
    add_runtime_counter(RuntimeCounter::VmCallOpcodes);
    Value moved = std::move(vm.stack[n - 2]);
    vm.stack[n - 3].release_beside_private();
    vm.shrink_stack(n - 3);
    append_items(*target.value, std::move(moved));
    if (!target.cell && skip_store_back(vm, next)) return true;
    vm.stack.push_back(*target.value);
    return true;
}

}  // namespace

bool update_in_place(Vm& vm, const Instruction& next) {
    size_t n = vm.stack.size();  // ... collection, item, callee
    if (n < 3) return false;
    std::string_view name = vm.stack[n - 1].text();
    Growing growing = growing_builtin(name);
    if (growing == Growing::None) return name == "concat" && concat_in_place(vm, next);
    if (push_into_local(vm, next, growing, true)) return true;
    // An item too deep to hold is left to the builtin to refuse.
    if (!stored_value_fits(vm.stack[n - 2])) return false;
    if (next.op == Opcode::Return) return grow_returned_collection(vm);
    const Value& collection = vm.stack[n - 3];
    if (!collection.is(grown_kind(growing))) return false;
    if (grow_unique_argument(vm, growing)) return true;
    if (next.op != Opcode::StoreLocal && next.op != Opcode::StoreGlobal && next.op != Opcode::StoreVar &&
        next.op != Opcode::StoreCapture) {
        return update_element_in_place(vm, next, growing) || update_field_in_place(vm, next, growing);
    }
    StoreBackTarget target = store_back_target(vm, next);
    if (!target || !target.value->is(collection.tag()) || target.value->object() != collection.object()) return false;
    add_runtime_counter(RuntimeCounter::VmCallOpcodes);
    Value item = std::move(vm.stack[n - 2]);
    vm.stack[n - 3].release_beside_private();
    vm.shrink_stack(n - 3);
    add_item(growing, *target.value, std::move(item));
    if (!target.cell && skip_store_back(vm, next)) return true;
    vm.stack.push_back(*target.value);
    return true;
}

namespace {

// Whether the constant operand of `load` is the Int 0.
bool loads_zero(const Vm& vm, const Instruction& load) {
    if (load.op != Opcode::LoadConst || load.a >= vm.chunk->constants.size()) return false;
    const Value& index = vm.chunk->constants[load.a];
    return index.is(ValueTag::Int) && index.as_int() == 0;
}

// Where `p = <pair>; q = p[0]` stores q, when the plain instructions at
// `at` are of that shape: p a slot of the frame (a let/const slot's store
// is of a checked kind in the loop code, so StoreLocal is a mutable one),
// or in top-level code a global that the let defines without refusal.
struct PairShape {
    const Instruction* store = nullptr;
    Value* slot = nullptr;  // the frame slot the pair replaces
    // Of a pattern bound into slots: its first Dup, and the instruction
    // after the store's Pop, where the run goes on once the names are bound.
    const Instruction* names = nullptr;
    const Instruction* after = nullptr;
};

// Names an array pattern may bind before the collection's store.
constexpr size_t kMostPatternNames = 8;

// `let [r, x] = <pair>; q = r` as the compiler lowers it into slots: for
// each name a Dup, its position, the VM's item part and DefineLocal, Pop;
// the pair's Pop; then LoadLocal r, StoreLocal q, Pop, with q mutable.
// None of these can fail, and r is the slot the pair replaces.
PairShape destructured_pair_shape(Vm& vm, const Instruction* at) {
    const BytecodeChunk& chunk = *vm.chunk->chunk;
    const Instruction* first = nullptr;  // the DefineLocal of position 0
    size_t i = 0;
    for (size_t names = 0; at[i].op == Opcode::Dup; ++names, i += 5) {
        if (names == kMostPatternNames) return {};
        const Instruction& position = at[i + 1];
        if (position.op != Opcode::LoadConst || position.a >= vm.chunk->constants.size() ||
            !vm.chunk->constants[position.a].is(ValueTag::Int)) {
            return {};
        }
        const Instruction& part = at[i + 2];
        if (part.op != Opcode::CallNative || part.b != 2 || chunk.text(part) != kPatternItemNative) return {};
        const Instruction& define = at[i + 3];
        if (define.op != Opcode::DefineLocal || at[i + 4].op != Opcode::Pop) return {};
        if (loads_zero(vm, position)) first = &define;
    }
    if (!first || at[i].op != Opcode::Pop) return {};
    const Instruction& load = at[i + 1];
    if (load.op != Opcode::LoadLocal || load.a != first->a) return {};
    const Instruction& store = at[i + 2];
    if (store.op != Opcode::StoreLocal || at[i + 3].op != Opcode::Pop) return {};
    // q bound by the pattern too would take an item before its store.
    for (size_t j = 0; j < i; j += 5) {
        if (at[j + 3].a == store.a) return {};
    }
    const auto& kinds = chunk.local_binding_kinds;
    if (store.a < kinds.size() && kinds[store.a] != BindingKind::Mutable) return {};
    return {&store, &vm.locals[first->a], at, &at[i + 4]};
}

// The pattern's names bound as its parts would bind them from the pair
// [collection, item] (a position past the pair binds Null), without
// building the pair; `q = r` then leaves q as it is, so the run goes on
// after that store.
void bind_taken_pair(Vm& vm, const PairShape& shape, const Value& collection, Value item) {
    for (const Instruction* at = shape.names; at->op == Opcode::Dup; at += 5) {
        auto position = static_cast<uint64_t>(vm.chunk->constants[at[1].a].as_int());
        uint32_t slot = at[3].a;
        if (position == 0) {
            vm.locals[slot] = collection;
        } else if (position == 1) {
            vm.locals[slot] = std::move(item);
        } else {
            vm.locals[slot] = Value::null();
        }
        vm.locals_init[slot] = 1;
    }
    vm.ip = static_cast<size_t>(shape.after - vm.chunk->base_code.data());
}

PairShape pair_shape(Vm& vm, const Instruction* at) {
    CallFrame* frame = vm.current_frame();
    if (at[0].op == Opcode::Dup && vm.has_slot_window() && !vm.debug_vm) return destructured_pair_shape(vm, at);
    if ((at[0].op == Opcode::DefineLocal || at[0].op == Opcode::StoreLocal) && at[1].op == Opcode::Pop && loads_zero(vm, at[2]) && at[3].op == Opcode::IndexGetInPlace &&
        at[3].a == at[0].a) {
        return {&at[4], &vm.locals[at[0].a]};
    }
    if (frame || at[0].op != Opcode::DefineGlobal || at[1].op != Opcode::Pop) return {};
    if ((at[2].op != Opcode::LoadVar && at[2].op != Opcode::LoadGlobal) || at[2].a != at[0].a) return {};
    if (!loads_zero(vm, at[3]) || at[4].op != Opcode::IndexGet || !globals_private(vm)) return {};
    // The define is refused only for a name the innermost scope holds.
    Environment& globals = vm.globals->environment;
    Environment::Found declared = globals.find_binding(vm.chunk->chunk->names[at[0].a]->text);
    if (declared.binding && declared.depth + 1 == globals.scope_count() &&
        !declared.binding->value.is(ValueTag::NativeFunction)) {
        return {};
    }
    return {&at[5], nullptr};
}

}  // namespace

namespace {

// The shape of a destructuring site met last: its instructions never
// change, so only what depends on the frame is asked again.
bool remembered_pair_shape(Vm& vm, const Instruction* at, PairShape& shape) {
    const Vm::TakenPairSite& site = vm.taken_pair_site;
    if (site.call != at || site.runtime != vm.chunk || !vm.has_slot_window() || vm.debug_vm) return false;
    shape = {&site.after[-2], &vm.locals[site.first_slot], site.names, site.after};
    return true;
}

void remember_pair_shape(Vm& vm, const Instruction* at, const PairShape& shape) {
    auto first = static_cast<uint32_t>(shape.slot - vm.locals);
    vm.taken_pair_site = {vm.chunk, at, shape.names, shape.after, first};
}

// The take below for a pattern bound into slots: q is the StoreLocal's
// slot, and the pair is never built.
bool take_into_names(Vm& vm, const PairShape& shape, Taking taking, size_t at) {
    Value& target = vm.locals[shape.store->a];
    if (&target == shape.slot || target.object() != vm.stack[at].object()) return false;
    add_runtime_counter(RuntimeCounter::VmCallOpcodes);
    *shape.slot = Value::null();
    vm.stack[at].release_beside_private();
    vm.shrink_stack(at);
    bind_taken_pair(vm, shape, target, take_item(taking, target));
    return true;
}

PairShape taken_pair_shape(Vm& vm, const Instruction* at) {
    PairShape shape;
    if (remembered_pair_shape(vm, at, shape)) return shape;
    shape = pair_shape(vm, at);
    if (shape.names) remember_pair_shape(vm, at, shape);
    return shape;
}

// The take of the collection at `at`, the top but for the callee when the
// Call's load pushed it.
bool take_collection(Vm& vm, const Instruction& next, Taking taking, size_t at) {
    if (taking == Taking::None) return false;
    const Value& collection = vm.stack[at];
    if (!collection.is(taken_kind(taking))) return false;
    PairShape shape = taken_pair_shape(vm, &next);
    if (!shape.store) return false;
    if (shape.names) return take_into_names(vm, shape, taking, at);
    // A cell is reachable from other threads: it changes only at its store.
    StoreBackTarget target = store_back_target(vm, *shape.store);
    if (!target || target.cell || target.value->object() != collection.object()) return false;
    if (target.value == shape.slot) return false;
    add_runtime_counter(RuntimeCounter::VmCallOpcodes);
    // The pair slot is overwritten next: the previous pair, which may hold
    // the collection too, goes now.
    if (shape.slot) *shape.slot = Value::null();
    vm.stack[at].release_beside_private();
    vm.shrink_stack(at);
    Value item = take_item(taking, *target.value);
    vm.stack.push_back(value_array({*target.value, std::move(item)}));
    return true;
}

}  // namespace

bool take_in_place(Vm& vm, const Instruction& next) {
    size_t n = vm.stack.size();  // ... collection, callee
    return n >= 2 && take_collection(vm, next, taking_builtin(vm.stack[n - 1].text()), n - 2);
}

// Flattened: a loop of pushes takes one per trip, and the steps left out
// of line (releasing, unsharing, the growth check) cost as much as the push.
[[gnu::flatten]] bool held_builtin_in_place(Vm& vm, const Vm::NativeSite& site, size_t argc) {
    size_t n = vm.stack.size();
    if (argc != (site.grows ? 2u : 1u) || n < argc) return false;
    if (vm.interp.cancel_flag && vm.interp.cancel_flag->load(std::memory_order_relaxed)) return false;
    vm.ip += 1;  // past the Call
    const Instruction& next = vm.chunk->base_code[vm.ip];
    bool done = argc == 2 ? push_into_local(vm, next, site.growing, false) : take_collection(vm, next, site.taking, n - 1);
    if (!done) vm.ip -= 1;
    return done;
}

namespace {

// Whether the names operand is the builtin `to_string`, not a variable.
bool names_builtin_to_string(const Vm& vm, const Instruction& ins) {
    if (ins.op != Opcode::LoadGlobal && !(ins.op == Opcode::LoadVar && name_means_global(vm, ins.a))) return false;
    if (vm.chunk->chunk->names[ins.a]->text != "to_string") return false;
    const GlobalSlot* slot = cached_global(vm, ins.a);
    return slot && !slot->binding;
}

// The value a text piece of a chain starts from: a constant or a local
// slot other than the target's.
const Value* plain_operand(const Vm& vm, const Instruction& ins, size_t skip_slot) {
    if (ins.op == Opcode::LoadConst) return ins.a < vm.chunk->constants.size() ? &vm.chunk->constants[ins.a] : nullptr;
    if (ins.op == Opcode::LoadLocal && ins.a != skip_slot) return &vm.locals[ins.a];
    return nullptr;
}

// The instructions of one piece that pushes a text without other effects
// or failures: a plain text operand, or `to_string` of a plain text,
// number or bool (an interpolation); 0 when the piece is anything else.
size_t plain_text_piece(const Vm& vm, const Instruction* at, size_t skip_slot) {
    const Value* operand = plain_operand(vm, at[0], skip_slot);
    if (!operand) return 0;
    if (at[1].op == Opcode::Add) return operand->is(ValueTag::Str) ? 1 : 0;
    if (!names_builtin_to_string(vm, at[1]) || at[2].op != Opcode::Call || at[2].a != 1 || at[3].op != Opcode::Add) {
        return 0;
    }
    ValueTag tag = operand->tag();
    bool shown = tag == ValueTag::Str || tag == ValueTag::Int || tag == ValueTag::Float || tag == ValueTag::Bool;
    return shown ? 3 : 0;
}

// Chains longer than this copy the text, as a plain addition does.
constexpr size_t kLongestTextChain = 64;

// What a straight-line instruction a piece may hold takes from the stack
// and gives back; nothing for every other kind (jumps, stores, closures,
// handlers, suspension), which ends the chain.
struct StackUse {
    size_t pops = 0;
    size_t pushes = 1;
};

std::optional<StackUse> piece_stack_use(const Instruction& ins) {
    switch (ins.op) {
        case Opcode::LoadConst:
        case Opcode::LoadLocal:
        case Opcode::LoadGlobal:
        case Opcode::LoadVar:
        case Opcode::LoadCapture: return StackUse{0, 1};
        case Opcode::Add:
        case Opcode::Sub:
        case Opcode::Mul:
        case Opcode::Div:
        case Opcode::Mod:
        case Opcode::Equal:
        case Opcode::NotEqual:
        case Opcode::LessThan:
        case Opcode::GreaterThan:
        case Opcode::LessEqual:
        case Opcode::GreaterEqual:
        case Opcode::And:
        case Opcode::Or:
        case Opcode::IndexGet: return StackUse{2, 1};
        case Opcode::Negate:
        case Opcode::Not:
        case Opcode::FieldGet: return StackUse{1, 1};
        case Opcode::Call: return StackUse{size_t{ins.a} + 1, 1};
        case Opcode::CallNative:
        case Opcode::MakeArray: return StackUse{ins.op == Opcode::CallNative ? size_t{ins.b} : size_t{ins.a}, 1};
        default: return std::nullopt;
    }
}

// `s = s + t + f(x) + ...` into a local slot: the pieces may call anything,
// since no other frame can read this frame's slots. Sound when the pieces
// are straight-line code that never reads the slot, every use of the
// growing text is an addition of the chain, it ends in the store, and no
// handler of this frame could catch a throw from a piece and see the slot
// let go. The store, or null.
const Instruction* local_chain_store(const Vm& vm, const Instruction& next) {
    if (!vm.handlers.empty() && vm.handlers.back().frame_count >= vm.frames.size()) return nullptr;
    const Instruction* limit = &next + kLongestTextChain;
    const Instruction* store = &next;
    size_t depth = 1;  // the growing text is the deepest value of the chain
    for (; store != limit; ++store) {
        std::optional<StackUse> use = piece_stack_use(*store);
        if (!use) break;
        // Only an addition of the text with one piece may reach it.
        if (use->pops >= depth && (store->op != Opcode::Add || depth != 2)) return nullptr;
        depth = depth - use->pops + use->pushes;
    }
    if (store->op != Opcode::StoreLocal || depth != 1 || store == &next) return nullptr;
    for (const Instruction* at = &next; at != store; ++at) {
        if (at->op == Opcode::LoadLocal && at->a == store->a) return nullptr;
    }
    return store;
}

}  // namespace

// `s + t` may be the first of a chain `s + t + "u" + v` that ends in the
// store: the appends that follow take plain texts and cannot fail, and
// nothing between can read the variable. A cell is reachable from other
// threads, so only the store right after the addition qualifies there.
StoreBackTarget take_store_back_text(Vm& vm, const Instruction& next, const Value& left) {
    // Letting the variable go helps only when it and the stack are the two
    // holders (constants, being immortal, never are).
    if (left.object()->refs.load(std::memory_order_relaxed) != 2) return {};
    const Instruction* store = &next;
    const Instruction* limit = store + kLongestTextChain;
    while (store != limit && (store->op == Opcode::LoadConst || store->op == Opcode::LoadLocal || store->op == Opcode::LoadGlobal ||
           store->op == Opcode::LoadVar || store->op == Opcode::Call || store->op == Opcode::Add)) {
        ++store;  // the loop's code ends in a marker of no such kind
    }
    size_t skip_slot = store->op == Opcode::StoreLocal ? store->a : SIZE_MAX;
    const Instruction* piece = &next;
    while (piece != store) {
        size_t length = plain_text_piece(vm, piece, skip_slot);
        if (length == 0) break;
        piece += length + 1;  // and its Add
    }
    if (piece != store) {
        store = local_chain_store(vm, next);
        if (!store) return {};
    }
    StoreBackTarget target = store_back_target(vm, *store);
    if (!target || (target.cell && store != &next)) return {};
    if (!target.value->is(ValueTag::Str) || target.value->object() != left.object()) return {};
    target.value->release_beside_private();
    return target;
}

}  // namespace zorv
