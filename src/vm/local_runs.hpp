#pragma once
// Runs of the loop on a function's own slots: an array element read by a
// local or constant index (into a slot or onto the stack), an element
// written at such an index or copied over another, a compare of the two
// values on top or of a slot and an element feeding its jump, and a slot
// copied into another. Each run does its whole step
// only for the values it fully handles; otherwise its first instruction
// runs alone, so every error and every other case stays with the handlers.
#include <cstdint>
#include <string_view>

#include "bytecode/chunk.hpp"
#include "interpreter/value_nesting.hpp"
#include "vm/vm.hpp"

namespace zorv {

// Comparison and arithmetic kinds by the small codes the runs carry. A
// compare run whose false target pops the test jumps past that Pop and
// pushes nothing, marked by a bit beside its code.
inline constexpr uint32_t kCompareCodeMask = 7;
inline constexpr uint32_t kTargetPops = 8;

inline int compare_code(Opcode op) {
    switch (op) {
        case Opcode::LessThan: return 0;
        case Opcode::GreaterThan: return 1;
        case Opcode::LessEqual: return 2;
        case Opcode::GreaterEqual: return 3;
        case Opcode::Equal: return 4;
        case Opcode::NotEqual: return 5;
        default: return -1;
    }
}

// Int comparison by code. The codes of compare runs may carry
// kTargetPops: both forms are cases, so the hot path masks nothing.
inline bool int_compare(uint32_t code, int64_t x, int64_t y) {
    switch (code) {
        case 0:
        case 0 | kTargetPops: return x < y;
        case 1:
        case 1 | kTargetPops: return x > y;
        case 2:
        case 2 | kTargetPops: return x <= y;
        case 3:
        case 3 | kTargetPops: return x >= y;
        case 4:
        case 4 | kTargetPops: return x == y;
        default: return x != y;
    }
}

// Div is code 4: taken inline for Int pairs (checked) and for Float pairs
// with a divisor other than zero, as the plain Div takes them.
inline constexpr uint32_t kDivCode = 4;

// + - * and / by code of two doubles, / by a divisor other than zero (a zero
// divisor is the handlers' to report); false for any other code.
[[gnu::always_inline]] inline bool double_arith(uint32_t code, double l, double r, double* out) {
    switch (code) {
        case 0: *out = l + r; return true;
        case 1: *out = l - r; return true;
        case 2: *out = l * r; return true;
        case kDivCode:
            if (r == 0.0) return false;
            *out = l / r;
            return true;
        default: return false;
    }
}

inline int arith_code(Opcode op) {
    switch (op) {
        case Opcode::Add: return 0;
        case Opcode::Sub: return 1;
        case Opcode::Mul: return 2;
        case Opcode::Mod: return 3;
        case Opcode::Div: return static_cast<int>(kDivCode);
        default: return -1;
    }
}

// The name a GlobalCall of `argc` arguments in `chunk` calls; empty for any
// other instruction. A name found here may be bound to something else when
// the run meets it: the run checks that again.
inline std::string_view global_call_name(const BytecodeChunk& chunk, const Instruction& call, uint32_t argc) {
    if (static_cast<uint8_t>(call.op) != vm_kind::GlobalCall || call.b != argc || call.a >= chunk.names.size()) {
        return {};
    }
    return chunk.names[call.a]->text;
}

// Marks the runs above in a chunk companion's loop code, at positions the
// earlier passes left plain; called once the element writes to mutable
// slots are marked.
void mark_local_runs(ChunkRuntime& runtime);
// Two loads left plain, a slot's and a slot's or a constant's: one step;
// with `returns_fused` a slot's load before a Return too.
void mark_load_pairs(ChunkRuntime& runtime, bool returns_fused);
// Jumps onto a compare run, once the runs are proved inside their slots,
// and the other jumps by their way.
void mark_compare_jumps(ChunkRuntime& runtime);
// `x = (a op b) op k` runs whose Int constant k is proved once.
void mark_int_then_runs(ChunkRuntime& runtime);
// Element compares whose true way copies a slot and jumps back onto the
// loop's head (ElementCompareCopy); after mark_compare_jumps.
void mark_element_compare_copies(ChunkRuntime& runtime);

// The runs below name slots proved inside their chunk's count
// (slot_bounds.hpp): they test no slot.

// An element index: slot `index`, or constant `index` when `constant`.
[[gnu::always_inline]] inline const Value& index_operand(const Vm& vm, uint32_t index, bool constant) {
    return constant ? vm.chunk->constants[index] : vm.locals[index];
}

// The element of array slot `array` at that index; null when the slot is
// no array or the index no Int inside it.
[[gnu::always_inline]] inline const Value* slot_element(const Vm& vm, uint32_t array, uint32_t index, bool constant) {
    const Value& at_value = index_operand(vm, index, constant);
    const Value& container = vm.locals[array];
    if (!at_value.is(ValueTag::Int) || !container.is(ValueTag::Array)) return nullptr;
    auto at = static_cast<uint64_t>(at_value.as_int());
    const std::vector<Value>& items = container.items();
    return at < items.size() ? &items[at] : nullptr;
}

// The index of a run's element: slot a, or constant a when b is set.
[[gnu::always_inline]] inline const Value& run_index(const Vm& vm, const Instruction& run) {
    return index_operand(vm, run.a, run.b != 0);
}

// The element of array slot c at the run's index.
[[gnu::always_inline]] inline const Value* run_element(const Vm& vm, const Instruction& run) {
    return slot_element(vm, run.c, run.a, run.b != 0);
}

// `a[i + k]` and `a[i - k]`: the element at the slot's Int moved by the
// constant Int, or null when either is no Int, the sum overflows or the
// element is not there.
[[gnu::always_inline]] inline const Value* offset_run_element(const Vm& vm, const Instruction& run) {
    const Value& base = vm.locals[run.a];
    const Value& offset = vm.chunk->constants[run.b];
    const Value& container = vm.locals[run.d];
    int64_t at;
    if (!base.is(ValueTag::Int) || !offset.is(ValueTag::Int) || !container.is(ValueTag::Array)) return nullptr;
    bool overflow = run.c == 0 ? __builtin_add_overflow(base.as_int(), offset.as_int(), &at)
                               : __builtin_sub_overflow(base.as_int(), offset.as_int(), &at);
    const std::vector<Value>& items = container.items();
    return !overflow && static_cast<uint64_t>(at) < items.size() ? &items[static_cast<size_t>(at)] : nullptr;
}

// A LocalElementCompareJump's c: the array slot above the compare's code
// word (kCompareCodeMask and kTargetPops), beside a bit for a constant
// index.
inline constexpr uint32_t kElementCompareShift = 5;
inline constexpr uint32_t kElementIndexConstant = 16;
inline constexpr uint32_t kElementCompareCode = 15;
// Positions a LocalElementCompareJump's run takes (its true way starts
// past them), and those of a LocalCopyPop.
inline constexpr uint32_t kElementCompareLength = 6;
inline constexpr uint32_t kLocalCopyLength = 3;

// `ra[i] = ra[j]` as a statement: the element copied first (the write may
// copy a shared array), both indexes checked before anything is written.
[[gnu::always_inline]] inline bool copy_run_element(Vm& vm, const Instruction& run) {
    const Value* from = slot_element(vm, run.c, run.a, (run.b & 1) != 0);
    if (!from || !slot_element(vm, run.c, run.d, (run.b & 2) != 0)) return false;
    Value copy = *from;
    auto at = static_cast<size_t>(index_operand(vm, run.d, (run.b & 2) != 0).as_int());
    store_list_item(vm.locals[run.c], at, std::move(copy));
    return true;
}

// `x = a[i]`: the element goes straight into slot d - 1 (copied first,
// since that slot may be the array's own).
[[gnu::always_inline]] inline bool store_run_element(Vm& vm, const Instruction& run) {
    const Value* element = run_element(vm, run);
    uint32_t slot = run.d - 1;
    if (!element) return false;
    Value copy = *element;
    vm.locals[slot] = std::move(copy);
    vm.locals_init[slot] = 1;
    return true;
}

// `a[i] = v` as a statement, v on top: written where the element lies
// (the array copied first when shared), v taken off the stack.
[[gnu::always_inline]] inline bool set_run_element(Vm& vm, const Instruction& run) {
    if (vm.stack.empty() || !run_element(vm, run)) return false;
    Value& container = vm.locals[run.c];
    auto at = static_cast<size_t>(run_index(vm, run).as_int());
    // A value too deep to store is left to the handler to refuse.
    if (!store_list_item_fitting(container, at, vm.stack.back())) return false;
    vm.stack.pop_back();
    return true;
}

// The same with v in slot d - 1, copied first (it may be the array).
[[gnu::always_inline]] inline bool set_run_element_from_slot(Vm& vm, const Instruction& run) {
    uint32_t slot = run.d - 1;
    if (!run_element(vm, run)) return false;
    Value value = vm.locals[slot];
    auto at = static_cast<size_t>(run_index(vm, run).as_int());
    return store_list_item_fitting(vm.locals[run.c], at, value);
}

}  // namespace zorv
