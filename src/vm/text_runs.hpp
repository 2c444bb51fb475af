#pragma once
// Runs of the loop over a text in a slot, the steps of per-character
// loops: `char_at(s, i)` with s a slot and i a slot or a constant (and
// `d[char_at(s, i)]` of a dictionary on the stack). The answer is read
// where the value lies: no copy of it on the stack, no call. Only while
// the name still means the builtin and the values are of the kinds the
// kernel answers; otherwise the run's first instruction runs alone and the
// call goes its usual way, errors and all.
#include "vm/data_ops.hpp"
#include "vm/handlers.hpp"

namespace zorv {

// SlotCharAt's flags (its d).
inline constexpr uint32_t kCharAtConstantIndex = 1;
inline constexpr uint32_t kCharAtLoadVar = 2;
inline constexpr uint32_t kCharAtThenIndex = 4;

// Whether global name `name` (loaded by LoadVar when `load_var`) is still
// the builtin whose kernel is `kernel`, as its GlobalCall would find it.
[[gnu::always_inline]] inline bool names_kernel(Vm& vm, uint32_t name, bool load_var, NativeKernel kernel) {
    if (load_var && (vm.debug_vm || !name_means_global(vm, name))) return false;
    const GlobalSlot* slot = cached_global(vm, name);
    if (!slot || !slot->value->is(ValueTag::NativeFunction)) return false;
    const Vm::NativeSite& site = vm.native_site(*slot->value);
    return site.kernel == kernel && !site.grows;
}

// The one-character text `char_at` of the run's operands answers, or null;
// whether the name still means the builtin is the caller's to ask.
[[gnu::always_inline]] inline const Value* char_at_operands(const Vm& vm, const Instruction& run) {
    const Value* index = run.d & kCharAtConstantIndex ? &vm.chunk->constants[run.b] : &vm.locals[run.b];
    if (!index->is(ValueTag::Int)) return nullptr;
    const Value& text = vm.locals[run.a];
    if (!text.is(ValueTag::Str)) return nullptr;
    const StrObject& shared = text.payload<StrObject>();
    auto at = static_cast<uint64_t>(index->as_int());
    if (at >= shared.text.size() || !shared.is_ascii()) return nullptr;
    return &ascii_char_text(static_cast<unsigned char>(shared.text[static_cast<size_t>(at)]));
}

// The one-character text `char_at` answers for the run, or null.
[[gnu::always_inline]] inline const Value* slot_char_at(Vm& vm, const Instruction& run) {
    const Value* one = char_at_operands(vm, run);
    if (!one || !names_kernel(vm, run.c, run.d & kCharAtLoadVar, &char_at_kernel)) return nullptr;
    return one;
}

// The entry of the dictionary on top under the character, when the run's
// IndexGet follows and would find it there; null leaves that to it.
[[gnu::always_inline]] inline const Value* char_entry(const Vm& vm, const Instruction& run, const Value& one) {
    if (!(run.d & kCharAtThenIndex) || vm.stack.empty() || !vm.stack.back().is(ValueTag::Dict)) return nullptr;
    return vm.stack.back().dict().find_hashed(one.text(), one.payload<StrObject>().hash());
}

}  // namespace zorv
