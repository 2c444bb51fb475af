#pragma once
// Entering and leaving a call frame on the common path, inlined into the
// few out-of-line call and return entries of calls.cpp (inlining them
// into the loop itself costs more than it saves: the loop's registers
// spill around them).
#include <new>

#include "vm/vm.hpp"

namespace zorv {

inline constexpr size_t kMaxFrames = 256;

// DEBUG_VM's line about the cells a new frame captured.
void trace_capture_names(const CallFrame& frame);

// Makes the pushed frame current: depth, chunk and ip.
[[gnu::always_inline]] inline void enter_frame(Vm& vm, ChunkRuntime* runtime) {
    vm.call_depth += 1;
    vm.install_chunk(runtime);
    vm.ip = 0;
}

// A plain call's frame, built where it lives, its parameter slots still
// fresh Nulls that own nothing; the caller has checked the arity and the
// depth. `callee` is the stack's top when `on_stack`, else a value held
// elsewhere for the whole call.
[[gnu::always_inline]] inline CallFrame& open_plain_frame(Vm& vm, const Value& callee, ChunkRuntime* runtime,
                                                          size_t stack_base, bool on_stack) {
    size_t base = vm.local_slots.size(), count = runtime->local_count;
    vm.local_slots.grow(count);
    CallFrame& frame = vm.frames.emplace_back(base, count, vm.chunk, runtime, vm.ip, stack_base);
    // A function without cells or a name of its own needs nothing of its
    // value while it runs (its chunk is held by the companion), so a
    // callee held elsewhere is not copied.
    if (on_stack) {
        frame.function = std::move(vm.stack.back());
        vm.stack.pop_back();
    } else if (!callee.payload<BytecodeFunction>().captures.empty() || runtime->self_name) {
        frame.function = callee;
    }
    return frame;
}

// The frame opened above, its arguments in place, made current.
[[gnu::always_inline]] inline void close_plain_frame(Vm& vm, CallFrame& frame, ChunkRuntime* runtime) {
    if (runtime->self_name) frame.named_values.push_back({runtime->self_name, frame.function, BindingKind::Mutable});
    vm.locals = vm.local_slots.values() + frame.locals_base;
    vm.locals_init = vm.local_slots.flags() + frame.locals_base;
    vm.locals_count = runtime->local_count;
    if (vm.debug_vm) [[unlikely]] trace_capture_names(frame);
    enter_frame(vm, runtime);
}

// The common bytecode call: plain function, exact arity, slot-bound
// parameters; the arguments move from the stack straight into the slots.
[[gnu::always_inline]] inline bool enter_plain_frame(Vm& vm, const Value& callee, size_t argc, bool on_stack) {
    ChunkRuntime* runtime = vm.runtime_for(callee.payload<BytecodeFunction>().chunk);
    if (runtime->plain_arity != argc) return false;
    if (vm.frames.size() >= kMaxFrames || vm.call_depth >= kMaxFrames) return false;
    // The stack base is below the arguments: they leave the stack.
    CallFrame& frame = open_plain_frame(vm, callee, runtime, vm.stack.size() - (on_stack ? 1 : 0) - argc, on_stack);
    Value* slots = vm.local_slots.values() + frame.locals_base;
    uint8_t* init = vm.local_slots.flags() + frame.locals_base;
    const size_t* param_slots = runtime->param_slots.data();
    // Each argument is moved into its slot's storage and its stack entry,
    // left Null, is popped at once.
    for (size_t i = argc; i-- > 0;) {
        size_t slot = param_slots[i];
        new (&slots[slot]) Value(std::move(vm.stack.back()));
        vm.stack.pop_back();
        init[slot] = 1;
    }
    close_plain_frame(vm, frame, runtime);
    return true;
}

// Makes the frame just pushed a boundary that stands in for a nested run
// (an operator method's, a callback walk's): no handler of its caller
// takes what it raises, and its return puts back the run's bases.
[[gnu::always_inline]] inline void enter_boundary(Vm& vm, size_t outer_base_handlers) {
    CallFrame& frame = vm.frames.back();
    frame.runs_operator = true;
    frame.outer_base_handlers = static_cast<uint32_t>(outer_base_handlers);
    frame.outer_nested = vm.nested_run;
    vm.base_handlers = vm.handlers.size();
    vm.nested_run = true;
    vm.settle_plain_floor();
}

// Everything of a return but the stack: depth, position, chunk, slots,
// name list, the frame itself and its handlers.
[[gnu::always_inline]] inline void leave_call_frame(Vm& vm) {
    CallFrame& frame = vm.frames.back();
    if (vm.call_depth > 0) vm.call_depth -= 1;
    vm.ip = frame.return_ip;
    if (frame.saved_chunk) vm.install_chunk(frame.saved_chunk);
    if (frame.runs_operator) [[unlikely]] {
        vm.base_handlers = frame.outer_base_handlers;
        vm.nested_run = frame.outer_nested;
        vm.settle_plain_floor();
    }
    vm.local_slots.shrink(frame.locals_base);
    if (frame.named_values.allocated()) [[unlikely]] {
        frame.named_values.clear();
        vm.spare_named.push_back(std::move(frame.named_values));
    }
    vm.frames.pop_back();
    vm.drop_kept_name();
    // A return from inside a try leaves its handler behind; it must not
    // catch anything once its frame is gone.
    while (!vm.handlers.empty() && vm.handlers.back().frame_count > vm.frames.size()) vm.handlers.pop_back();
    vm.refresh_locals();
}

// A return whose value is the stack's top (not empty): the value moves
// down to where the callee's part began, when it is not there already,
// and is never copied through a temporary.
[[gnu::always_inline]] inline void return_keeping_top(Vm& vm) {
    size_t base = vm.frames.back().stack_base;
    if (vm.stack.size() <= base) [[unlikely]] {
        Value returned = std::move(vm.stack.back());
        vm.stack.pop_back();
        vm.pop_frame_and_push(std::move(returned));
        return;
    }
    if (vm.stack.size() - 1 > base) {
        vm.stack[base] = std::move(vm.stack.back());
        vm.shrink_stack(base + 1);
    }
    leave_call_frame(vm);
}

}  // namespace zorv
