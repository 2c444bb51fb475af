// In-place superinstructions: additions and appends on a frame slot, and
// whole counted loops over slots. A counted loop does its work only when
// every operand is of the kinds it handles and nothing can fail part-way;
// otherwise it changes nothing and skips the jump after it, so the plain
// loop the compiler placed there runs with its own results and errors.
#include <algorithm>
#include <charconv>
#include <limits>
#include <string>
#include <string_view>

#include "interpreter/value_ops.hpp"
#include "support/utf8_text.hpp"
#include "vm/data_ops.hpp"
#include "vm/handlers.hpp"

namespace zorv {

namespace {

// The slot's value, or nothing after ending the run with the frame or
// slot message.
Value* slot_of(Vm& vm, size_t slot, std::string_view instruction, Flow& flow) {
    if (!vm.has_slot_window()) {
        flow = vm.abort_with(std::string(instruction) + " requires call frame");
        return nullptr;
    }
    if (slot >= vm.locals_count) {
        flow = vm.abort_with("Invalid local slot: " + std::to_string(slot));
        return nullptr;
    }
    return &vm.locals[slot];
}

// Appends to a slot's text so that a run of single appends stays linear:
// short of room, the buffer grows by `reserve_for` bytes at least.
void append_text(Value& slot, std::string_view piece, size_t reserve_for) {
    std::string& text = slot.mut_text();
    size_t spare = text.capacity() - text.size();
    if (spare < piece.size()) text.reserve(text.size() + std::max(reserve_for, text.capacity()));
    text.append(piece);
}

// Single appends reserve a thousand times their size.
void append_once(Value& slot, std::string_view piece) { append_text(slot, piece, 1000 * piece.size()); }

std::string utf8_of(char32_t character) {
    std::string out;
    utf8_append(out, static_cast<uint32_t>(character));
    return out;
}

std::string integer_overflow(int64_t left, std::string_view op, int64_t right) {
    return "Integer overflow: " + std::to_string(left) + " " + std::string(op) + " " + std::to_string(right);
}

// The plain loop after the jump that follows a counted loop.
Flow run_plain_loop(Vm& vm) {
    vm.ip += 1;
    return Flow::Next;
}

// A slot the plain loop may write: present and mutable.
Value* writable_slot(Vm& vm, size_t slot) {
    if (slot >= vm.locals_count) return nullptr;
    const auto& kinds = vm.chunk->chunk->local_binding_kinds;
    if (slot < kinds.size() && kinds[slot] != BindingKind::Mutable) return nullptr;
    return &vm.locals[slot];
}

// An Int held in a writable slot.
std::optional<int64_t> int_in(Vm& vm, size_t slot) {
    Value* value = writable_slot(vm, slot);
    if (!value || !value->is(ValueTag::Int)) return std::nullopt;
    return value->as_int();
}

// The limit slot is only read.
std::optional<int64_t> int_limit(Vm& vm, size_t slot) {
    if (slot >= vm.locals_count || !vm.locals[slot].is(ValueTag::Int)) return std::nullopt;
    return vm.locals[slot].as_int();
}

}  // namespace

Flow op_add_in_place(Vm& vm, const Instruction& ins) {
    if (vm.stack.empty()) return vm.abort_with("Stack underflow");
    Value right = std::move(vm.stack.back());
    vm.stack.pop_back();
    Flow flow = Flow::Next;
    Value* target = slot_of(vm, ins.a, "AddInPlace", flow);
    if (!target) return flow;
    if (target->is(ValueTag::Int) && right.is(ValueTag::Int)) {
        int64_t sum;
        if (__builtin_add_overflow(target->as_int(), right.as_int(), &sum)) {
            return vm.end_with(integer_overflow(target->as_int(), "+", right.as_int()));
        }
        *target = Value::from_int(sum);
    } else if (target->is(ValueTag::Float) && right.is(ValueTag::Float)) {
        *target = Value::from_float(target->as_float() + right.as_float());
    } else if (target->is(ValueTag::Str) && right.is(ValueTag::Str)) {
        append_once(*target, right.text());
    } else {
        return vm.end_with("Type mismatch in AddInPlace");
    }
    vm.stack.push_back(Value::null());
    return Flow::Next;
}

// `slot = slot + piece` as the plain instructions do it: the general
// addition and a checked store, for a slot that is not a mutable text.
Flow add_and_store(Vm& vm, size_t slot, std::string piece) {
    if (slot >= vm.locals_count) return vm.abort_with("Invalid local slot: " + std::to_string(slot));
    vm.stack.push_back(vm.locals[slot]);
    vm.stack.push_back(value_string_from_owned(std::move(piece)));
    Instruction store(Opcode::StoreLocal, slot);
    const size_t resume_at = vm.ip;
    if (Flow flow = op_add(vm, store); flow != Flow::Next) return flow;
    if (Flow flow = op_store_local(vm, store); flow != Flow::Next) return flow;
    // A refused store was thrown to a handler, which owns the stack now.
    if (vm.ip != resume_at) return Flow::Next;
    vm.stack.pop_back();
    return Flow::Next;
}

Flow op_append_const_string_in_place(Vm& vm, const Instruction& ins) {
    Value* target = writable_slot(vm, ins.a);
    if (!target || !target->is(ValueTag::Str)) return add_and_store(vm, ins.a, vm.chunk->chunk->text(ins));
    append_once(*target, vm.chunk->chunk->text(ins));
    return Flow::Next;
}

Flow op_append_const_char_in_place(Vm& vm, const Instruction& ins) {
    Value* target = writable_slot(vm, ins.a);
    if (!target || !target->is(ValueTag::Str)) return add_and_store(vm, ins.a, utf8_of(ins.character()));
    append_once(*target, utf8_of(ins.character()));
    return Flow::Next;
}

// while index < limit { s = s + "c"; index = index + 1 }
Flow op_append_const_char_until_local_in_place(Vm& vm, const Instruction& ins) {
    if (!vm.has_slot_window())
        return vm.abort_with("AppendConstCharUntilLocalInPlace requires call frame");
    std::optional<int64_t> index_now = int_in(vm, ins.b);
    std::optional<int64_t> limit_now = int_limit(vm, ins.c);
    Value* target = writable_slot(vm, ins.a);
    if (!index_now || !limit_now || !target || !target->is(ValueTag::Str)) return run_plain_loop(vm);
    int64_t index = *index_now, limit = *limit_now;
    if (limit > index) {
        __int128 exact = static_cast<__int128>(limit) - index;
        if (exact > std::numeric_limits<int64_t>::max()) {
            return vm.end_with("Repeat count overflow in AppendConstCharUntilLocalInPlace");
        }
        auto count = static_cast<uint64_t>(exact);
        std::string piece = utf8_of(ins.character());
        if (count > (std::numeric_limits<size_t>::max() / 2) / piece.size()) {
            return vm.end_with("Repeat count too large in AppendConstCharUntilLocalInPlace");
        }
        size_t bytes = static_cast<size_t>(count) * piece.size();
        std::string& text = target->mut_text();
        if (bytes > text.max_size() - text.size()) {
            return vm.end_with("Repeat count too large in AppendConstCharUntilLocalInPlace");
        }
        try {
            if (text.capacity() - text.size() < bytes) text.reserve(text.size() + std::max(bytes, text.capacity()));
            if (piece.size() == 1) {
                text.append(bytes, piece[0]);
            } else {
                for (uint64_t i = 0; i < count; ++i) text.append(piece);
            }
        } catch (const std::bad_alloc&) {
            return vm.end_with("Repeat count too large in AppendConstCharUntilLocalInPlace");
        }
    }
    // The loop this stands for leaves an index already past the limit as
    // it was.
    if (limit > index) vm.locals[ins.b] = Value::from_int(limit);
    return Flow::Next;
}

namespace {

// Map entry i as an Int for the sum loop; nothing when it is missing or of
// another kind.
struct IntEntryReader {
    const Value& map;
    char digits[24];

    std::string_view decimal(int64_t i) {
        auto end = std::to_chars(digits, digits + sizeof digits, i).ptr;
        return {digits, static_cast<size_t>(end - digits)};
    }

    std::optional<int64_t> read(int64_t i) {
        const Value* found = nullptr;
        switch (map.tag()) {
            case ValueTag::Dict: found = map.dict().find(decimal(i)); break;
            case ValueTag::FixedDict: {
                const FixedDictObject& fixed = map.payload<FixedDictObject>();
                std::string_view key = decimal(i);
                const auto& keys = fixed.keys->keys;
                for (size_t k = 0; k < keys.size(); ++k) {
                    if (keys[k]->text != key) continue;
                    if (k < fixed.values.size()) found = &fixed.values[k];
                    break;
                }
                break;
            }
            case ValueTag::IntDict: found = map.payload<IntDictObject>().map.find(i); break;
            case ValueTag::Array:
            case ValueTag::DenseIntDict: {
                const std::vector<Value>& items = map.items();
                if (static_cast<uint64_t>(i) < items.size()) found = &items[static_cast<size_t>(i)];
                break;
            }
            case ValueTag::DenseIntDictInt: {
                const auto& slots = map.payload<DenseIntObject>().slots;
                if (static_cast<uint64_t>(i) < slots.size()) return slots[static_cast<size_t>(i)];
                return std::nullopt;
            }
            case ValueTag::DenseIntDictIntFull: {
                const auto& slots = map.payload<DenseIntFullObject>().slots;
                if (static_cast<uint64_t>(i) < slots.size()) return slots[static_cast<size_t>(i)];
                return std::nullopt;
            }
            default: return std::nullopt;
        }
        if (!found || !found->is(ValueTag::Int)) return std::nullopt;
        return found->as_int();
    }
};

bool summable_kind(ValueTag tag) { return tag == ValueTag::Array || is_dict_kind(tag); }

}  // namespace

// while index < limit { sum = sum + map[index]; index = index + 1 }
Flow op_sum_int_map_until_local_in_place(Vm& vm, const Instruction& ins) {
    if (!vm.has_slot_window())
        return vm.abort_with("SumIntMapUntilLocalInPlace requires call frame");
    std::optional<int64_t> index_now = int_in(vm, ins.c);
    std::optional<int64_t> limit_now = int_limit(vm, ins.d);
    std::optional<int64_t> sum_now = int_in(vm, ins.b);
    if (!index_now || !limit_now || !sum_now || ins.a >= vm.locals_count) return run_plain_loop(vm);
    int64_t index = *index_now, limit = *limit_now, sum = *sum_now;
    const Value& map = vm.locals[ins.a];
    if (limit > index) {
        if (index < 0 || !summable_kind(map.tag())) return run_plain_loop(vm);
        IntEntryReader reader{map, {}};
        for (int64_t i = index; i < limit; ++i) {
            std::optional<int64_t> entry = reader.read(i);
            int64_t next;
            if (!entry || __builtin_add_overflow(sum, *entry, &next)) return run_plain_loop(vm);
            sum = next;
        }
    }
    if (limit > index) {
        vm.locals[ins.b] = Value::from_int(sum);
        vm.locals[ins.c] = Value::from_int(limit);
    }
    return Flow::Next;
}

namespace {


// Stores 2 × i under every key i of [from, limit) into a map already
// prepared for an integer write at `from`; the failure message, if any.
// Entries stored before a failure stay.
struct DoubleFiller {
    Vm& vm;
    int64_t from;
    int64_t limit;

    std::optional<std::string> doubled(int64_t i, int64_t& out) const {
        if (__builtin_mul_overflow(i, int64_t{2}, &out)) return integer_overflow(i, "*", 2);
        return std::nullopt;
    }

    std::optional<std::string> into_dict(DictMap& map) const {
        for (int64_t i = from; i < limit; ++i) {
            int64_t value;
            if (auto failed = doubled(i, value)) return failed;
            map.insert_or_assign(vm.int_key_string(i), Value::from_int(value));
        }
        return std::nullopt;
    }

    std::optional<std::string> into_int_map(IntDictMap& map) const {
        for (int64_t i = from; i < limit; ++i) {
            int64_t value;
            if (auto failed = doubled(i, value)) return failed;
            map.insert_or_assign(i, Value::from_int(value));
        }
        return std::nullopt;
    }

    // Dense lists: `from` lies between 0 and the length.
    template <typename List, typename Make, typename Hole>
    std::optional<std::string> into_list(List& list, Make make, Hole hole) const {
        if (static_cast<uint64_t>(limit) > list.size()) list.resize(static_cast<size_t>(limit), hole);
        for (int64_t i = from; i < limit; ++i) {
            int64_t value;
            if (auto failed = doubled(i, value)) return failed;
            list[static_cast<size_t>(i)] = make(value);
        }
        return std::nullopt;
    }

    std::optional<std::string> into_new_full(Value& map) const {
        std::vector<int64_t> slots;
        slots.reserve(static_cast<size_t>(limit));
        std::optional<std::string> failed;
        for (int64_t i = 0; i < limit && !failed; ++i) {
            int64_t value;
            failed = doubled(i, value);
            if (!failed) slots.push_back(value);
        }
        map = value_dense_int_dict_int_full(std::move(slots));
        return failed;
    }

    std::optional<std::string> fill(Value& map) const {
        switch (map.tag()) {
            case ValueTag::Dict:
                if (map.dict().empty() && from == 0) return into_new_full(map);
                return into_dict(map.mut_dict());
            case ValueTag::FixedDict: {
                const FixedDictObject& fixed = map.payload<FixedDictObject>();
                if (fixed.keys->keys.empty() && fixed.values.empty() && from == 0) return into_new_full(map);
                map = Value::new_dict(fixed_dict_to_dict(fixed));
                return into_dict(map.mut_dict());
            }
            case ValueTag::IntDict: return into_int_map(map.mut_payload<IntDictObject>().map);
            case ValueTag::DenseIntDict:
                return into_list(map.mut_items(), [](int64_t v) { return Value::from_int(v); }, Value::null());
            case ValueTag::DenseIntDictInt:
                return into_list(map.mut_payload<DenseIntObject>().slots,
                                 [](int64_t v) { return std::optional<int64_t>(v); }, std::optional<int64_t>());
            case ValueTag::DenseIntDictIntFull:
                return into_list(map.mut_payload<DenseIntFullObject>().slots, [](int64_t v) { return v; }, int64_t{0});
            default: return std::string("Type mismatch in FillIntMapWithDoubleUntilLocalInPlace map");
        }
    }
};

}  // namespace

// while index < limit { map[index] = index * 2; index = index + 1 }
Flow op_fill_int_map_with_double_until_local_in_place(Vm& vm, const Instruction& ins) {
    if (!vm.has_slot_window())
        return vm.abort_with("FillIntMapWithDoubleUntilLocalInPlace requires call frame");
    std::optional<int64_t> index_now = int_in(vm, ins.b);
    std::optional<int64_t> limit_now = int_limit(vm, ins.c);
    Value* map = writable_slot(vm, ins.a);
    if (!index_now || !limit_now || !map || !is_dict_kind(map->tag())) return run_plain_loop(vm);
    int64_t index = *index_now, limit = *limit_now;
    if (limit <= index) return Flow::Next;
    // Doubling cannot overflow anywhere in the range, so no write is left half done.
    constexpr int64_t kHalf = std::numeric_limits<int64_t>::max() / 2;
    if (index < -kHalf || limit - 1 > kHalf) return run_plain_loop(vm);
    prepare_int_key_write(*map, Value::from_int(index));
    std::optional<std::string> failed;
    try {
        failed = DoubleFiller{vm, index, limit}.fill(*map);
    } catch (const std::bad_alloc&) {
        failed = "Out of memory in FillIntMapWithDoubleUntilLocalInPlace";
    } catch (const std::length_error&) {
        failed = "Out of memory in FillIntMapWithDoubleUntilLocalInPlace";
    }
    if (failed) return vm.end_with(std::move(*failed));
    vm.locals[ins.b] = Value::from_int(limit);
    return Flow::Next;
}

}  // namespace zorv
