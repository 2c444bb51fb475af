#pragma once
// The steps of a plain frame's call and return, for the out-of-line
// entries of calls.cpp. Each steps only on the VM's arrays and calls
// nothing until a return's last step releases what the frame held, so
// the entries save registers only for that: whatever needs more (a
// growing array, cells, tracing, a try left open) goes the general way,
// the state untouched.
#include <new>

#include "vm/frame_ops.hpp"

namespace zorv {

// Whether another frame would pass the depth limit, by frames or by
// calls (a generator's frames may outnumber its calls, the function
// tier's calls its frames): with a power of two one compare tells both.
static_assert((kMaxFrames & (kMaxFrames - 1)) == 0);
[[gnu::always_inline]] inline bool too_deep(const Vm& vm) {
    return (vm.frames.size() | vm.call_depth) >= kMaxFrames;
}

// Whether a plain frame can be pushed with no array growing.
[[gnu::always_inline]] inline bool has_room_for_frame(const Vm& vm, size_t slot_count) {
    return vm.frames.size() != vm.frames.capacity() && slot_count <= vm.local_slots.capacity() - vm.local_slots.size();
}

// Moves the top `argc` stack values into the first slots, where a
// callee these entries take has its parameters in order. The flags go
// first: a byte store may alias anything, and between a move and its pop
// the compiler must still see the entry left Null, so the pop releases
// nothing.
[[gnu::always_inline]] inline void move_arguments_to_slots(Vm& vm, Value* slots, uint8_t* init, size_t argc) {
    // The commonest counts, straight-line.
    if (argc == 1) {
        init[0] = 1;
        new (&slots[0]) Value(std::move(vm.stack.back()));
        vm.stack.pop_back();
        return;
    }
    if (argc == 2) {
        init[0] = 1;
        init[1] = 1;
        new (&slots[1]) Value(std::move(vm.stack.back()));
        vm.stack.pop_back();
        new (&slots[0]) Value(std::move(vm.stack.back()));
        vm.stack.pop_back();
        return;
    }
    // Few flags: kept a loop, not a call of memset that saves registers.
    for (size_t i = 0; i < argc; ++i) {
        init[i] = 1;
        asm("" : "+r"(i));
    }
    for (size_t i = argc; i-- > 0;) {
        new (&slots[i]) Value(std::move(vm.stack.back()));
        vm.stack.pop_back();
    }
}

// A frame just pushed made current: its slot window, its chunk from the top.
[[gnu::always_inline]] inline void open_plain_frame(Vm& vm, Value* slots, uint8_t* init, size_t count,
                                                    ChunkRuntime* runtime) {
    vm.locals = slots;
    vm.locals_init = init;
    vm.locals_count = count;
    vm.call_depth += 1;
    vm.install_chunk(runtime);
    vm.ip = 0;
}

// The frame of a plain call with room for it, its arguments moved in,
// made current. The room is told to the compiler, so no growing path is
// built in; each array grows before a store of another type could
// alias its bounds.
// With `on_stack` the callee is the stack's top, above the arguments,
// and the frame takes it. The call returns to `return_ip`.
[[gnu::always_inline]] inline void push_plain_frame(Vm& vm, ChunkRuntime* runtime, size_t argc, bool on_stack,
                                                    size_t return_ip) {
    size_t base = vm.local_slots.size(), count = runtime->local_count;
    if (!has_room_for_frame(vm, count)) __builtin_unreachable();
    vm.local_slots.grow(count);
    CallFrame& frame =
        vm.frames.emplace_back(base, count, vm.chunk, runtime, return_ip, vm.stack.size() - argc - (on_stack ? 1 : 0));
    if (on_stack) {
        new (&frame.function) Value(std::move(vm.stack.back()));  // over the frame's fresh Null
        vm.stack.pop_back();
    }
    Value* slots = vm.local_slots.values() + base;
    uint8_t* init = vm.local_slots.flags() + base;
    move_arguments_to_slots(vm, slots, init, argc);
    open_plain_frame(vm, slots, init, count, runtime);
}

// Whether the current frame's return needs no more than its slots, its
// function value and its part of the stack given back: a frame whose
// return goes on in this run (not the last of a nested run or of a
// generator's body), holding no names, with no handler of its own. The
// caller has told that the frame is no operator's or walk's; without
// `may_try` also that its chunk has no try, so no handler is its own.
[[gnu::always_inline]] inline bool returns_plainly(const Vm& vm, bool may_try = true) {
    if (vm.frames.size() <= vm.plain_floor) return false;
    const CallFrame& frame = vm.frames.back();
    if (frame.named_values.allocated() || !frame.saved_chunk) {
        return false;
    }
    return !may_try || vm.handlers.empty() || vm.handlers.back().frame_count < vm.frames.size();
}

// What a plain return leaves to release once it is done: the slots
// handed back and the frame's function value, whose reference it owns.
struct LeftToRelease {
    size_t slots = 0;
    Object* function = nullptr;
};

// The plain return's own steps once its value is in place: the caller's
// chunk, position and slot window come back. The slots are handed back
// still flagged and not yet released, and the function's reference is taken
// out of the frame; the caller clears their flags and releases both last. The frame goes first,
// while the compiler still sees that it holds nothing to release.
[[gnu::always_inline]] inline LeftToRelease leave_plain_frame(Vm& vm) {
    CallFrame& frame = vm.frames.back();
    size_t base = frame.locals_base, return_ip = frame.return_ip;
    ChunkRuntime* caller_chunk = frame.saved_chunk;
    LeftToRelease left;
    // A held call's frame keeps no function: one compare with Null.
    if (!frame.function.is(ValueTag::Null) && frame.function.has_object()) [[unlikely]] {
        left.function = frame.function.object();
        new (&frame.function) Value();  // its reference is now `left`'s
    }
    // Told again after the stores above, which might alias for all the
    // compiler knows: the frame's destruction releases nothing.
    if (frame.named_values.allocated() || frame.function.has_object()) {
        __builtin_unreachable();
    }
    vm.frames.pop_back();
    // Every frame that returns plainly was counted in when it was entered
    // (a generator body's own frame, the one frame that is not, never
    // returns plainly), so the count is above 0 here.
    vm.call_depth -= 1;
    vm.ip = return_ip;
    vm.install_chunk(caller_chunk);
    left.slots = vm.local_slots.lower_to_base(base);
    if (vm.frames.empty()) [[unlikely]] {
        vm.refresh_locals();
    } else {
        const CallFrame& caller = vm.frames.back();
        vm.locals = vm.local_slots.values() + caller.locals_base;
        vm.locals_init = vm.local_slots.flags() + caller.locals_base;
        vm.locals_count = caller.local_count;
    }
    return left;
}

}  // namespace zorv
