#pragma once
// The return of a callback walk's call (callbacks.cpp) where the next
// element's call starts at once in the same frame: taken in the loop's
// own return, with no call out of it.
#include "vm/vm.hpp"

namespace zorv {

// The builtins a callback walk serves. A map keeps its results at their
// elements' places in room its start made for all of them.
enum class Walk : uint8_t { All, Any, Find, Filter, Map, Reduce };

// A walk frame's returned value on top taken, and the frame set for the
// next element, when the walk goes on and the frame's part of the stack
// holds nothing but the value: no handler, no named values, no self name,
// room for a filter's keep. False with nothing changed for
// every other return (a decided any, all or find, the walk's end), which
// `step_callback_walk` takes.
// Out of the loop: inlined, it cost every other handler registers (methcall
// +5.7%).
[[gnu::noinline]] inline bool step_walk_in_place(Vm& vm) {
    Vm::CallbackWalk& walk = vm.walks.back();
    const std::vector<Value>& items = walk.array.items();
    const CallFrame& frame = vm.frames.back();
    if (walk.next >= items.size() || vm.stack.size() != size_t{frame.stack_base} + 1 ||
        frame.named_values.allocated() || frame.chunk->self_name) {
        return false;
    }
    if (!vm.handlers.empty() && vm.handlers.back().frame_count >= vm.frames.size()) return false;
    Value& result = vm.stack.back();
    switch (static_cast<Walk>(walk.kind)) {
        case Walk::Map: walk.kept[walk.next - 1] = std::move(result); break;
        case Walk::Filter:
            if (result.is_truthy()) {
                if (walk.kept.size() == walk.kept.capacity()) return false;
                walk.kept.push_back(items[walk.next - 1]);
            }
            break;
        case Walk::All:
            if (!result.is_truthy()) return false;
            break;
        default:
            if (result.is_truthy()) return false;
            break;
    }
    vm.stack.pop_back();
    // The slots start afresh (the window stays where it is); a lone
    // parameter's last element leaves only once the next one is in.
    if (frame.local_count != 1) {
        vm.local_slots.shrink(frame.locals_base);
        vm.local_slots.grow(frame.local_count);
    }
    size_t slot = frame.locals_base + frame.chunk->param_slots[0];
    Value last = std::move(vm.local_slots.values()[slot]);
    vm.local_slots.values()[slot] = items[walk.next];
    vm.local_slots.flags()[slot] = 1;
    walk.next += 1;
    return true;
}

}  // namespace zorv
