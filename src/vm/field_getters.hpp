#pragma once
// Calls of a function whose whole body is `return p.f`, its one
// parameter a struct (a method like `func value(self) { return
// self.state }`): the field is read where the argument lies, with no
// frame entered or left. Only where the call could neither fail nor be
// seen: a plain entry (no tracing, no measuring), a depth the call would
// not pass, no compiled tier, and the field where the body's own site
// found it last. Anything else takes the call.
#include "vm/field_access.hpp"
#include "vm/plain_frames.hpp"

namespace zorv {

// The field such a call of `callee` with the argument on top returns, or
// null for the call to run.
[[gnu::always_inline]] inline const Value* getter_field(const Vm& vm, const Value& callee, size_t argc) {
    if (argc != 1 || !vm.stack.back().is(ValueTag::Struct)) return nullptr;
    const BytecodeFunction& function = callee.payload<BytecodeFunction>();
    const auto& cached = vm.runtime_cache[Vm::runtime_cache_slot(function.chunk.get())];
    const ChunkRuntime* runtime = cached.second;
    if (cached.first != function.chunk.get()) return nullptr;
    // LocalFieldRead of slot 0 (its FieldGet beside it), then Return: the
    // test most calls fail, so it goes first. Such a run is followed by
    // its FieldGet and at least the end marker, so code[2] is there.
    const Instruction* code = runtime->code.data();
    if (static_cast<uint8_t>(code[0].op) != vm_kind::LocalFieldRead || code[0].a != 0 || code[2].op != Opcode::Return ||
        runtime->entry_arity != 1 || !function.captures.empty() || too_deep(vm) ||
        (vm.jit_enabled && runtime->jit_call_tier != JitCallTier::Vm)) {
        return nullptr;
    }
    const FieldCache& cache = runtime->field_caches[code[0].d];
    const RecordObject& record = vm.stack.back().payload<RecordObject>();
    size_t at = cache.position;
    if (cache.arg_parser_name || at >= record.fields.size() || record.fields.entries()[at].key.get() != cache.key.get()) {
        return nullptr;
    }
    return &record.fields.entries()[at].value;
}

// The call's result in place of its argument.
[[gnu::always_inline]] inline void replace_argument(Vm& vm, const Value& field) {
    Value copy = field;
    vm.stack.back() = std::move(copy);
}

}  // namespace zorv
