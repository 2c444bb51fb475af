// Array and dictionary literals. Counted literals pop a known number of
// values; literals with spreads pop down to a marker the compiler pushed
// first. Values move off the stack; nothing is deep-copied.
#include <algorithm>
#include <iterator>
#include <string>

#include "interpreter/value_nesting.hpp"
#include "vm/data_ops.hpp"
#include "vm/handlers.hpp"

namespace zorv {

// Literals up to this length of values that tell their depth are made
// without a walk.
constexpr size_t kMostScalarLiteral = 8;

std::optional<StrRef> literal_dict_key(const Value& key) {
    if (key.is(ValueTag::Str)) return key.shared_text();
    if (key.is(ValueTag::Int)) return make_text(std::to_string(key.as_int()));
    return std::nullopt;
}

// Pairs were popped last first; inserting them in source order lets the
// last duplicate win.
Value dict_from_popped_pairs(KeyedPairs& pairs) {
    DictMap map;
    map.reserve(pairs.size());
    for (auto it = pairs.rbegin(); it != pairs.rend(); ++it) map.insert_or_assign(std::move(it->first), std::move(it->second));
    return Value::new_dict(std::move(map));
}

namespace {

Value pop(Vm& vm) {
    Value top = std::move(vm.stack.back());
    vm.stack.pop_back();
    return top;
}

// Pushes each element of an array operand, first to last.
Flow spread_elements(Vm& vm, const char* message) {
    if (vm.stack.empty()) return vm.abort_with("Stack underflow");
    Value operand = pop(vm);
    if (!operand.is(ValueTag::Array)) return vm.end_with(message);
    const std::vector<Value>& items = operand.items();
    vm.stack.insert(vm.stack.end(), items.begin(), items.end());
    return Flow::Next;
}

void push_entry(Vm& vm, Value key, const Value& value) {
    vm.stack.push_back(std::move(key));
    vm.stack.push_back(value);
}

Value decimal_key(int64_t n) { return value_string_from_owned(std::to_string(n)); }

}  // namespace

namespace {

// A literal of `n` values that tell their depth (scalars, texts, lists
// and records that recorded theirs) in the spare list when it has room,
// or a fresh one: it records its own depth without a walk. False, nothing
// done, for any other value, one too deep, or a spread's marker.
bool make_counted_array(Vm& vm, size_t n) {
    Value* first = vm.stack.data() + (vm.stack.size() - n);
    long deepest = 0;
    for (size_t i = 0; i < n; ++i) {
        if (!first[i].has_object()) {
            if (first[i].is(ValueTag::ArrayMarker)) return false;
            continue;
        }
        long depth = known_depth(first[i]);
        if (depth < 0) return false;
        deepest = std::max(deepest, depth);
    }
    if (deepest + 1 > static_cast<long>(kMaxDataNesting)) return false;
    // A spare too small stays for the pair it came from.
    bool spare = vm.spare_list.has_object() && vm.spare_list.items().capacity() >= n;
    Value list = spare ? std::move(vm.spare_list) : value_array({});
    ListObject& own = list.mut_payload<ListObject>();
    own.items.assign(std::make_move_iterator(first), std::make_move_iterator(first + n));
    own.nesting = static_cast<uint16_t>(deepest + 2);
    vm.shrink_stack(vm.stack.size() - n);
    vm.stack.push_back(std::move(list));
    return true;
}

}  // namespace

// The top `n` values become the elements in place order, or those above a
// marker within them (the marker goes too).
Flow op_make_array(Vm& vm, const Instruction& ins) {
    size_t n = ins.a, size = vm.stack.size();
    if (n != 0 && n <= kMostScalarLiteral && n <= size && make_counted_array(vm, n)) return Flow::Next;
    size_t count = 0;
    while (count < n && count < size && !vm.stack[size - 1 - count].is(ValueTag::ArrayMarker)) ++count;
    bool marker = count < n && count < size;
    if (!marker && count < n) {
        vm.stack.clear();
        return vm.abort_with("Stack underflow in MakeArray");
    }
    std::vector<Value> items(std::make_move_iterator(vm.stack.end() - static_cast<ptrdiff_t>(count)),
                             std::make_move_iterator(vm.stack.end()));
    vm.shrink_stack(size - count - (marker ? 1 : 0));
    return push_new_collection(vm, value_array(std::move(items)), "building array literal");
}

// Nothing to gather or walk: the common `mut a = []` before a loop of
// pushes costs the allocation alone.
void push_empty_array(Vm& vm) {
    Ref<ListObject> list = Ref<ListObject>::make(std::vector<Value>{});
    list.get()->nesting = 1;
    vm.stack.push_back(Value::from_object(ValueTag::Array, std::move(list)));
}

// A list emptied this way keeps its room up to this many items; past it
// the memory goes back as it would with a new list.
constexpr size_t kKeptRoom = 4096;

// `a = []` stored straight into slot a. An array the slot holds alone is
// emptied where it lies, its room kept for the pushes that refill it:
// nobody else can see it, so it is as good as a new one, and its items go
// as the store would free them.
void store_empty_array(Vm& vm, uint32_t slot) {
    Value& local = vm.locals[slot];
    vm.locals_init[slot] = 1;
    if (local.is(ValueTag::Array)) {
        auto& list = static_cast<ListObject&>(*local.object());
        if (list.refs.load(std::memory_order_acquire) == 1 && !list.indexed_set && list.items.capacity() <= kKeptRoom) {
            list.items.clear();
            list.nesting = 1;
            return;
        }
    }
    Ref<ListObject> list = Ref<ListObject>::make(std::vector<Value>{});
    list.get()->nesting = 1;
    local = Value::from_object(ValueTag::Array, std::move(list));
}

Flow op_make_array_from_marker(Vm& vm, const Instruction&) {
    std::vector<Value> items;
    for (;;) {
        if (vm.stack.empty()) return vm.abort_with("Missing array marker in MakeArrayFromMarker");
        Value top = pop(vm);
        if (top.is(ValueTag::ArrayMarker)) break;
        items.push_back(std::move(top));
    }
    std::reverse(items.begin(), items.end());
    return push_new_collection(vm, value_array(std::move(items)), "building array literal");
}

Flow op_push_array_marker(Vm& vm, const Instruction&) {
    vm.stack.push_back(Value::array_marker());
    return Flow::Next;
}

Flow op_make_dict(Vm& vm, const Instruction& ins) {
    size_t n = ins.a;
    KeyedPairs pairs;
    pairs.reserve(std::min(n, vm.stack.size() / 2));
    for (size_t i = 0; i < n; ++i) {
        if (vm.stack.size() < 2) {
            vm.stack.clear();
            return vm.abort_with("Stack underflow");
        }
        Value value = pop(vm);
        Value key = pop(vm);
        std::optional<StrRef> text = literal_dict_key(key);
        if (!text) return vm.end_with("Dict keys must be strings");
        pairs.emplace_back(std::move(*text), std::move(value));
    }
    return push_new_collection(vm, dict_from_popped_pairs(pairs), "building dictionary literal");
}

Flow op_make_dict_from_marker(Vm& vm, const Instruction&) {
    KeyedPairs pairs;
    for (;;) {
        if (vm.stack.empty()) return vm.abort_with("Missing dict marker in MakeDictFromMarker");
        Value value = pop(vm);
        if (vm.stack.empty()) return vm.abort_with("Missing dict marker in MakeDictFromMarker");
        Value key = pop(vm);
        if (std::optional<StrRef> text = literal_dict_key(key)) {
            pairs.emplace_back(std::move(*text), std::move(value));
            continue;
        }
        if (key.is(ValueTag::ArrayMarker) && value.is(ValueTag::ArrayMarker)) break;
        return vm.end_with("Dict keys must be strings");
    }
    return push_new_collection(vm, dict_from_popped_pairs(pairs), "building dictionary literal");
}

namespace {

// Key lists up to this length become FixedDicts; longer ones are hashed.
constexpr size_t kFixedDictMaxKeys = 16;

// Whether a short key list names some key twice.
bool has_duplicate_key(const std::vector<StrRef>& keys) {
    for (size_t i = 0; i < keys.size(); ++i) {
        for (size_t j = i + 1; j < keys.size(); ++j) {
            if (keys[i]->hash() == keys[j]->hash() && keys[i]->text == keys[j]->text) return true;
        }
    }
    return false;
}

}  // namespace

KeyedLiteral keyed_literal(Ref<KeyListObject> keys, std::vector<Value> values) {
    size_t n = std::min(keys->keys.size(), values.size());
    if (n > kFixedDictMaxKeys || has_duplicate_key(keys->keys)) {
        DictMap map;
        map.reserve(n);
        for (size_t i = 0; i < n; ++i) map.insert_or_assign(keys->keys[i], std::move(values[i]));
        return {Value::new_dict(std::move(map)), "building dictionary literal"};
    }
    return {value_fixed_dict(std::move(values), std::move(keys)), "building dictionary literal"};
}

// A literal with string keys shares the instruction's key list. One that
// repeats a key, or has many, becomes a Dict instead, so that a key is
// never held twice and the later entry wins as in every other literal.
Flow op_make_dict_with_keys(Vm& vm, const Instruction& ins) {
    Ref<KeyListObject> keys = vm.chunk->chunk->shared_list(ins);
    size_t n = keys->keys.size();
    if (vm.stack.size() < n) {
        vm.stack.clear();
        return vm.abort_with("Stack underflow");
    }
    // The top n values are already in source order.
    auto first = vm.stack.end() - static_cast<std::ptrdiff_t>(n);
    std::vector<Value> values(std::make_move_iterator(first), std::make_move_iterator(vm.stack.end()));
    vm.stack.erase(first, vm.stack.end());
    KeyedLiteral literal = keyed_literal(std::move(keys), std::move(values));
    return push_new_collection(vm, std::move(literal.value), literal.context);
}

Flow op_spread_array(Vm& vm, const Instruction&) { return spread_elements(vm, "Can only spread arrays"); }

Flow op_spread_args(Vm& vm, const Instruction&) { return spread_elements(vm, "Can only spread arrays as arguments"); }

Flow op_spread_dict(Vm& vm, const Instruction&) {
    if (vm.stack.empty()) return vm.abort_with("Stack underflow");
    Value operand = pop(vm);
    switch (operand.tag()) {
        case ValueTag::Dict:
            for (const auto& entry : operand.dict()) push_entry(vm, value_string_from_str(entry.key->text), entry.value);
            return Flow::Next;
        case ValueTag::FixedDict: {
            const FixedDictObject& fixed = operand.payload<FixedDictObject>();
            for (size_t i = 0; i < fixed.entry_count(); ++i) {
                push_entry(vm, value_string_from_str(fixed.keys->keys[i]->text), fixed.values[i]);
            }
            return Flow::Next;
        }
        case ValueTag::IntDict:
            for (const auto& entry : operand.payload<IntDictObject>().map) push_entry(vm, decimal_key(entry.key), entry.value);
            return Flow::Next;
        case ValueTag::DenseIntDict: {
            const std::vector<Value>& items = operand.items();
            for (size_t i = 0; i < items.size(); ++i) push_entry(vm, decimal_key(static_cast<int64_t>(i)), items[i]);
            return Flow::Next;
        }
        default: return vm.end_with("Can only spread dicts");
    }
}

}  // namespace zorv
