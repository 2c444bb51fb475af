#pragma once
// Calls of a function of one parameter whose whole body is `return p`,
// `return k` or `return p.f` (methods like `func value(self) { return
// self.state }` or `func is_point(self) { return false }`): the result
// takes the argument's place, with no frame entered or left. Only where
// the call could neither fail nor be seen: a plain entry (no tracing, no
// measuring), a depth the call would not pass, no compiled tier, a
// constant that converted, and for a field a struct argument holding it
// where the body's own site found it last. Anything else takes the call.
#include "vm/field_access.hpp"
#include "vm/plain_frames.hpp"

namespace zorv {

// The kinds of ChunkRuntime::trivial_body.
inline constexpr uint8_t kReturnsArgument = 1;
inline constexpr uint8_t kReturnsConstant = 2;
inline constexpr uint8_t kReturnsField = 3;

// Which such body the chunk's loop code is, or 0. A field read of slot 0
// is its LocalFieldRead with its FieldGet beside it, so code[2] is there;
// every other first instruction has at least the end marker after it.
inline uint8_t trivial_body_of(const ChunkRuntime& runtime) {
    const std::vector<Instruction>& code = runtime.code;
    if (runtime.entry_arity != 1 || code.size() < 2) return 0;
    const Instruction& first = code[0];
    bool loads_slot = first.op == Opcode::LoadLocal || static_cast<uint8_t>(first.op) == vm_kind::ReturnLocal;
    if (loads_slot && first.a == 0 && code[1].op == Opcode::Return) return kReturnsArgument;
    if (first.op == Opcode::LoadConst && code[1].op == Opcode::Return) return kReturnsConstant;
    if (static_cast<uint8_t>(first.op) == vm_kind::LocalFieldRead && first.a == 0 && code[2].op == Opcode::Return) {
        return kReturnsField;
    }
    return 0;
}

// What such a body returns for `argument`, or null for the call to run.
[[gnu::always_inline]] inline const Value* trivial_answer(const ChunkRuntime* runtime, const Value& argument) {
    const Instruction& first = runtime->code[0];
    if (runtime->trivial_body != kReturnsField) [[unlikely]] {
        return runtime->trivial_body == kReturnsArgument ? &argument : &runtime->constants[first.a];
    }
    if (!argument.is(ValueTag::Struct)) return nullptr;
    const FieldCache& cache = runtime->field_caches[first.d];
    const RecordObject& record = argument.payload<RecordObject>();
    size_t at = cache.position;
    if (cache.arg_parser_name || at >= record.fields.size() || record.fields.entries()[at].key.get() != cache.key.get()) {
        return nullptr;
    }
    return &record.fields.entries()[at].value;
}

// What such a call of `callee` with `argument` returns, or null for the
// call to run.
[[gnu::always_inline]] inline const Value* trivial_result_of(const Vm& vm, const Value& callee, const Value& argument) {
    const BytecodeFunction& function = callee.payload<BytecodeFunction>();
    const auto& cached = vm.runtime_cache[Vm::runtime_cache_slot(function.chunk.get())];
    const ChunkRuntime* runtime = cached.second;
    if (cached.first != function.chunk.get() || !runtime->trivial_body || !function.captures.empty() ||
        too_deep(vm)) {
        return nullptr;
    }
    return trivial_answer(runtime, argument);
}

// The same with its argument on top.
[[gnu::always_inline]] inline const Value* trivial_result(const Vm& vm, const Value& callee, size_t argc) {
    if (argc != 1) return nullptr;
    return trivial_result_of(vm, callee, vm.stack.back());
}

// The call's result in place of its argument (which may be the result).
[[gnu::always_inline]] inline void replace_argument(Vm& vm, const Value& result) {
    if (&result == &vm.stack.back()) return;
    Value copy = result;
    vm.stack.back() = std::move(copy);
}

}  // namespace zorv
