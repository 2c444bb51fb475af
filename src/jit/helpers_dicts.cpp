// Dictionary helpers. Reads and writes follow the VM's own index rules
// (vm_index_value, vm_write_index), so compiled code and bytecode agree on
// every representation change, message and profile count; a read that
// has no word to give (a missing key, a value that is not an Int) is a
// side exit.
#include <optional>
#include <string>
#include <vector>

#include "jit/helper_access.hpp"
#include "jit/helpers.hpp"
#include "jit/trace.hpp"
#include "vm/data_ops.hpp"
#include "vm/vm.hpp"

using namespace zorv;

namespace {

// The stack must not be empty, since back() on an empty vector is undefined; callers check the
// size before they pop.
Value pop(std::vector<Value>& stack) {
    Value top = std::move(stack.back());
    stack.pop_back();
    return top;
}

// A read as a word: an Int, else a side exit.
int64_t word_of(JitContext* ctx, Result<Value, std::string> read) {
    // The 0 returned with a side exit is only a filler. A stored Int 0 gives the same word, so the
    // recorded exit is what tells a failed read from a real zero.
    if (!read.ok()) {
        jit_side_exit(ctx, kJitExitError, std::move(read).error());
        return 0;
    }
    if (!read->is(ValueTag::Int)) {
        jit_side_exit(ctx, kJitExitNotWord);
        return 0;
    }
    return read->as_int();
}

int64_t missing_key(JitContext* ctx, int64_t key) {
    jit_side_exit(ctx, kJitExitError, missing_map_key_message(Value::from_int(key)));
    return 0;
}

// Pushes a written container as the VM does, nesting check included.
int64_t push_written(JitContext* ctx, Value container, const char* context) {
    Vm* vm = ctx->vm;
    // The depth-checked push works on the VM's own stack, so it is taken only when
    // ctx->value_stack is that very stack. With another stack, or no VM, the container is appended
    // without the check.
    if (vm && ctx->value_stack == &vm->stack) {
        if (vm->push_with_depth_check(std::move(container), context) == Flow::Fail) {
            jit_side_exit(ctx, kJitExitError, vm->run_error);
            return 0;
        }
        return 1;
    }
    ctx->value_stack->push_back(std::move(container));
    return 1;
}

// Writes key k of the dictionary in a slot by the VM's rules.
int64_t write_slot(JitContext* ctx, Value* slot, int64_t key, int64_t value) {
    // The write goes to the slot's own Value, so a change of representation lands in the local
    // itself and nothing has to be stored back.
    auto written = vm_write_index(ctx->vm, *slot, Value::from_int(key), Value::from_int(value));
    if (!written.ok()) {
        jit_side_exit(ctx, kJitExitError, std::move(written).error());
        return 0;
    }
    return 1;
}

// The storage a tagged pointer stands for.
template <typename T>
T& storage(int64_t ptr) {
    // The tag bits are cleared before the cast. Nothing here checks that T matches the tag, so the
    // caller must have chosen T from tag_of or already know the kind.
    return *reinterpret_cast<T*>(static_cast<uint64_t>(ptr) & ~kJitTagMask);
}

uint64_t tag_of(int64_t ptr) { return static_cast<uint64_t>(ptr) & kJitTagMask; }

// The address must have its tag bits clear, as the alignment of the object provides; otherwise
// storage() would mask away part of the address itself.
int64_t tagged(const void* address, uint64_t tag) {
    return static_cast<int64_t>(reinterpret_cast<uint64_t>(address) | tag);
}

using IntSlots = std::vector<std::optional<int64_t>>;
using FullInts = std::vector<int64_t>;
// Compiled code reads the full kind's three words directly.
static_assert(sizeof(FullInts) == 3 * sizeof(void*));
// A slot is an eight-byte integer and its engaged flag, padded to 16 bytes. The build stops if the
// library lays it out differently.
static_assert(sizeof(IntSlots::value_type) == 16);

// Whether k writes in place into a dense list of length n: a gap or a
// negative key changes the representation.
bool dense_in_place(int64_t key, size_t n) { return key >= 0 && static_cast<uint64_t>(key) <= n; }

// Call only after dense_in_place has accepted the key. With a list of length 3, key 1 overwrites
// and key 3 appends; key 4 would index past the end.
template <typename List, typename Item>
void write_dense(List& list, int64_t key, Item item) {
    auto k = static_cast<size_t>(key);
    if (k == list.size()) list.push_back(std::move(item));
    else list[k] = std::move(item);
}

int64_t full_read(const FullInts& ints, int64_t key, JitContext* ctx) {
    if (key < 0 || static_cast<uint64_t>(key) >= ints.size()) return missing_key(ctx, key);
    return ints[static_cast<size_t>(key)];
}

// Tells a hole from a key out of range. With slots {5, empty, 7}, key 0 reads 5, key 1 exits as
// not a word, and key 3 exits with the missing-key error.
int64_t slots_read(const IntSlots& slots, int64_t key, JitContext* ctx) {
    if (key < 0 || static_cast<uint64_t>(key) >= slots.size()) return missing_key(ctx, key);
    const auto& slot = slots[static_cast<size_t>(key)];
    if (!slot) {
        // A hole reads as Null, which no word carries.
        jit_side_exit(ctx, kJitExitNotWord);
        return 0;
    }
    return *slot;
}

}  // namespace

extern "C" {

// Expects the key on top of the stack and the container beneath it, and replaces both with the
// element, which may be a Value of any kind. The return is a status, 1 when the element was
// pushed, not the element itself.
int64_t jit_dict_get(JitContext* ctx) {
    if (!ctx || !ctx->value_stack || ctx->value_stack->empty()) return 0;
    std::vector<Value>& stack = *ctx->value_stack;
    Value key = pop(stack);
    if (stack.empty()) {
        // The key goes back so that a stack with a single entry is left as it was found.
        stack.push_back(std::move(key));
        return 0;
    }
    Value container = pop(stack);
    auto read = vm_index_value(container, key);
    if (!read.ok()) {
        // Null takes the result's place, so the stack has the same height after a failed read as
        // after a good one.
        stack.push_back(Value::null());
        jit_side_exit(ctx, kJitExitError, std::move(read).error());
        return 0;
    }
    stack.push_back(std::move(read).value());
    return 1;
}

// Expects container, key and value pushed in that order, and leaves the written container in their
// place. The container is changed as a local Value and pushed afterwards, because the write may
// give it another representation.
int64_t jit_dict_set(JitContext* ctx) {
    if (!ctx || !ctx->value_stack || ctx->value_stack->empty()) return 0;
    std::vector<Value>& stack = *ctx->value_stack;
    if (stack.size() < 3) return 0;  // nothing popped
    Value value = pop(stack);
    Value key = pop(stack);
    Value container = pop(stack);
    auto written = vm_write_index(ctx->vm, container, key, std::move(value));
    if (!written.ok()) {
        jit_side_exit(ctx, kJitExitError, std::move(written).error());
        return 0;
    }
    return push_written(ctx, std::move(container), written.value());
}

// Pairs come off the stack last first: for k1 v1 k2 v2, popped holds (k2, v2) and then (k1, v1).
// dict_from_popped_pairs is given them in that reversed order, so the loop's direction must not
// change alone. Zero pairs builds from an empty list.
int64_t jit_make_dict(JitContext* ctx, int64_t pairs) {
    if (!ctx || !ctx->value_stack) return 0;
    std::vector<Value>& stack = *ctx->value_stack;
    bool trace = jit_switch_set("DEBUG_JIT");
    if (trace)
        jit_trace("JIT: jit_make_dict called with num_pairs=" + std::to_string(pairs) +
                  ", stack len=" + std::to_string(stack.size()) + "\n");
    KeyedPairs popped;
    for (int64_t i = 0; i < pairs; ++i) {
        if (stack.size() < 2) {
            if (trace) jit_trace("JIT: MakeDict stack underflow at pair " + std::to_string(i) + "\n");
            jit_side_exit(ctx, kJitExitError, "Stack underflow");
            return 0;
        }
        Value value = pop(stack);
        Value key = pop(stack);
        if (trace) jit_trace("JIT: Pair " + std::to_string(i) + ": key=" + jit_debug_text(key) + ", value=" + jit_debug_text(value) + "\n");
        // Literal keys as the VM's MakeDict takes them.
        std::optional<StrRef> text = literal_dict_key(key);
        if (!text) {
            jit_side_exit(ctx, kJitExitError, "Dict keys must be strings");
            return 0;
        }
        popped.emplace_back(std::move(*text), std::move(value));
    }
    Value dict = dict_from_popped_pairs(popped);
    if (trace) jit_trace("JIT: Created dict with " + std::to_string(dict.dict().size()) + " entries\n");
    return push_written(ctx, std::move(dict), "building dictionary literal");
}

// Only the values are on the stack; the keys come from the KeyListObject whose address is
// key_list. Its key count must equal count, as each value is matched to a key by the list.
int64_t jit_make_dict_with_keys(JitContext* ctx, int64_t key_list, int64_t count) {
    if (!ctx || count < 0 || !ctx->value_stack || key_list == 0) return 0;
    auto* list = reinterpret_cast<KeyListObject*>(key_list);
    if (list->keys.size() != static_cast<uint64_t>(count)) return 0;
    std::vector<Value>& stack = *ctx->value_stack;
    if (stack.size() < static_cast<uint64_t>(count)) {
        jit_side_exit(ctx, kJitExitError, "Stack underflow");
        return 0;
    }
    // Takes the top count values in the order they were pushed: with count 2, a stack of a, b, c
    // yields b, c and keeps a. The erase then drops the moved-from entries.
    auto first = stack.end() - static_cast<std::ptrdiff_t>(count);
    std::vector<Value> values(std::make_move_iterator(first), std::make_move_iterator(stack.end()));
    stack.erase(first, stack.end());
    // The retain supplies the reference that adopt takes over, so releasing the Ref does not use
    // up the one that keeps the list alive for compiled code.
    retain_object(list);
    KeyedLiteral literal = keyed_literal(Ref<KeyListObject>::adopt(list), std::move(values));
    return push_written(ctx, std::move(literal.value), literal.context);
}

// Reads straight from the local's slot with no stack traffic, and returns the element itself as a
// word rather than a status.
int64_t jit_local_slot_dict_get(JitContext* ctx, int64_t slot, int64_t key) {
    if (!ctx || !ctx->vm) return 0;
    const Value* container = jit_slot(ctx, slot, true);
    if (!container) return 0;
    return word_of(ctx, vm_index_value(*container, Value::from_int(key)));
}

int64_t jit_local_slot_dict_set(JitContext* ctx, int64_t slot, int64_t key, int64_t value) {
    if (!ctx || !ctx->vm) return 0;
    Value* container = jit_slot(ctx, slot, true);
    if (!container) return 0;
    return write_slot(ctx, container, key, value);
}

// The slot's tag is not tested, so any container vm_index_value can index is accepted; only the
// element has to be an Int.
int64_t jit_local_slot_int_dict_get(JitContext* ctx, int64_t slot, int64_t key) {
    const Value* container = jit_slot(ctx, slot, true);
    if (!container) return 0;
    return word_of(ctx, vm_index_value(*container, Value::from_int(key)));
}

int64_t jit_local_slot_int_dict_set(JitContext* ctx, int64_t slot, int64_t key, int64_t value) {
    Value* container = jit_slot(ctx, slot, true);
    if (!container) return 0;
    return write_slot(ctx, container, key, value);
}

// Gives compiled code a direct pointer to the storage, with the kind in its tag bits, or 0 when it
// must use the slot helpers. The payload must be unique, because a write through the pointer would
// otherwise show in other Values sharing it. The pointer holds only while the slot keeps this
// payload and representation.
int64_t jit_int_dict_unique_ptr(JitContext* ctx, int64_t slot) {
    Value* container = jit_slot(ctx, slot, true);
    if (!container || !container->has_object() || !container->payload_is_unique()) return 0;
    // An empty Dict has no integer storage until a write gives it one by
    // the VM's rules; until then compiled code uses the slot helpers.
    switch (container->tag()) {
        case ValueTag::IntDict:
            return tagged(&container->mut_payload<IntDictObject>().map, kTagIntDict);
        // For the dense kinds the address is that of the vector object, not of its elements, so an
        // append that reallocates the buffer leaves the pointer usable.
        case ValueTag::DenseIntDict:
            return tagged(&container->mut_items(), kTagDenseIntDict);
        case ValueTag::DenseIntDictInt:
            return tagged(&container->mut_payload<DenseIntObject>().slots, kTagDenseIntDictInt);
        case ValueTag::DenseIntDictIntFull:
            return tagged(&container->mut_payload<DenseIntFullObject>().slots, kTagDenseIntDictIntFull);
        default:
            return 0;
    }
}

// The tag chooses the type the storage is read as, so these cases must agree with the tags set in
// jit_int_dict_unique_ptr. A zero pointer returns 0 with no side exit, so callers must test for it
// first.
int64_t jit_int_dict_get_ptr(int64_t ptr, int64_t key, JitContext* ctx) {
    if (ptr == 0) return 0;
    switch (tag_of(ptr)) {
        case kTagDenseIntDict: {
            const auto& values = storage<std::vector<Value>>(ptr);
            if (key < 0 || static_cast<uint64_t>(key) >= values.size()) return missing_key(ctx, key);
            const Value& element = values[static_cast<size_t>(key)];
            // This kind holds full Values, so an element in range can still be something other
            // than an Int.
            if (!element.is(ValueTag::Int)) {
                jit_side_exit(ctx, kJitExitNotWord);
                return 0;
            }
            return element.as_int();
        }
        case kTagDenseIntDictIntFull: return full_read(storage<FullInts>(ptr), key, ctx);
        case kTagDenseIntDictInt: return slots_read(storage<IntSlots>(ptr), key, ctx);
        // The map is looked up by key, so negative and widely spaced keys are as valid as any
        // other.
        default: {
            const Value* found = storage<IntDictMap>(ptr).find(key);
            if (!found) return missing_key(ctx, key);
            if (!found->is(ValueTag::Int)) {
                jit_side_exit(ctx, kJitExitNotWord);
                return 0;
            }
            return found->as_int();
        }
    }
}

// Returns 1 when written and 0 when the key cannot go in place. A 0 has changed nothing and raised
// no side exit, so the caller can still do the write by another route.
int64_t jit_int_dict_set_ptr(int64_t ptr, int64_t key, int64_t value) {
    if (ptr == 0) return 0;
    switch (tag_of(ptr)) {
        case kTagDenseIntDictInt: return jit_dense_int_dict_int_set_ptr(ptr, key, value);
        case kTagDenseIntDictIntFull: return jit_dense_int_dict_int_full_set_ptr(ptr, key, value);
        case kTagDenseIntDict: {
            auto& values = storage<std::vector<Value>>(ptr);
            if (!dense_in_place(key, values.size())) return 0;
            write_dense(values, key, Value::from_int(value));
            return 1;
        }
        default:
            storage<IntDictMap>(ptr).insert_or_assign(key, Value::from_int(value));
            return 1;
    }
}

int64_t jit_dense_int_dict_int_get_ptr(int64_t ptr, int64_t key, JitContext* ctx) {
    if (ptr == 0) return 0;
    return slots_read(storage<IntSlots>(ptr), key, ctx);
}

// Writing to a hole fills it: {5, empty, 7} with key 1 and value 9 becomes {5, 9, 7}. The storage
// stays of the slots kind even when no hole is left.
int64_t jit_dense_int_dict_int_set_ptr(int64_t ptr, int64_t key, int64_t value) {
    if (ptr == 0) return 0;
    auto& slots = storage<IntSlots>(ptr);
    if (!dense_in_place(key, slots.size())) return 0;
    write_dense(slots, key, std::optional<int64_t>(value));
    return 1;
}

int64_t jit_dense_int_dict_int_full_get_ptr(int64_t ptr, int64_t key, JitContext* ctx) {
    if (ptr == 0) return 0;
    return full_read(storage<FullInts>(ptr), key, ctx);
}

// Plain integers have no way to mark a hole, so with length 3 a write to key 3 extends the list
// while key 5 is refused and returns 0.
int64_t jit_dense_int_dict_int_full_set_ptr(int64_t ptr, int64_t key, int64_t value) {
    if (ptr == 0) return 0;
    auto& ints = storage<FullInts>(ptr);
    if (!dense_in_place(key, ints.size())) return 0;
    write_dense(ints, key, value);
    return 1;
}

}  // extern "C"
