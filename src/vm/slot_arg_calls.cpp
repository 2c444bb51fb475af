// Calls of a held function site whose arguments are the caller's slots:
// the loads, their pushes and the entry's pops become one copy from slot
// to slot.
#include "vm/handlers.hpp"
#include "vm/plain_frames.hpp"

namespace zorv {

namespace {

// The most arguments a run copies: its slots are operands a, b and c.
constexpr uint32_t kMostSlotArgs = 3;

// A run that does not enter: a site that never will (a builtin, a kernel,
// a generator, a closure) gets its loads back, paired as the loop pairs
// them. Reached by a tail jump, so the entry itself saves no registers.
[[gnu::noinline]] bool refuse_slot_args(Vm& vm, const Instruction& run) {
    const Instruction& call = (&run)[run.d];
    bool never = false;
    if (static_cast<uint8_t>(call.op) == vm_kind::HeldFunctionCall) {
        const GlobalSlot* slot = cached_global(vm, call.a);
        never = slot && slot->value->is(ValueTag::BytecodeFunction) &&
                !slot->value->payload<BytecodeFunction>().captures.empty();
    } else if (static_cast<uint8_t>(call.op) != vm_kind::GlobalCall || call.d == kNoFunctionSite) {
        never = true;
    } else if (!call.c || name_means_global(vm, call.a)) {
        const GlobalSlot* slot = cached_global(vm, call.a);
        never = slot && !slot->value->is(ValueTag::BytecodeFunction);
    }
    if (never) {
        size_t at = static_cast<size_t>(&run - vm.chunk->code.data());
        vm.chunk->code[at] = run.d >= 2 ? Instruction(static_cast<Opcode>(vm_kind::PushLocalPair), run.a, run.b, 0, 0)
                                        : vm.chunk->base_code[at];
    }
    return false;
}

// push_plain_frame with the arguments copied from the caller's slots; the
// stack keeps its height, so the frame's part starts at its top. The
// return position goes straight into the frame: the entry sets `ip` anew.
[[gnu::always_inline]] inline void push_frame_from_slots(Vm& vm, ChunkRuntime* runtime, const Instruction& run,
                                                         size_t return_ip) {
    size_t base = vm.local_slots.size(), count = runtime->local_count;
    if (!has_room_for_frame(vm, count)) __builtin_unreachable();
    const Value* from = vm.locals;  // no array grows, so the caller's slots stay where they are
    vm.local_slots.grow(count);
    vm.frames.emplace_back(base, count, vm.chunk, runtime, return_ip, vm.stack.size());
    Value* slots = vm.local_slots.values() + base;
    uint8_t* init = vm.local_slots.flags() + base;
    // Straight-line by count, each over a fresh Null; the flags first, as
    // the stack's entry sets them.
    init[0] = 1;
    if (run.d >= 2) init[1] = 1;
    if (run.d == 3) init[2] = 1;
    new (&slots[0]) Value(from[run.a]);
    if (run.d >= 2) new (&slots[1]) Value(from[run.b]);
    if (run.d == 3) new (&slots[2]) Value(from[run.c]);
    open_plain_frame(vm, slots, init, count, runtime);
}

}  // namespace

#if defined(__clang__)
[[gnu::flatten]]
#else
[[gnu::flatten, gnu::optimize("no-tree-slp-vectorize")]]
#endif
bool enter_slot_args_call(Vm& vm, const Instruction& run) {
    const Instruction& call = (&run)[run.d];
    if (static_cast<uint8_t>(call.op) != vm_kind::HeldFunctionCall) [[unlikely]] return refuse_slot_args(vm, run);
    // Tracing never marks these runs, so only the name's meaning is asked.
    if (call.c && !name_means_global(vm, call.a)) return false;
    const GlobalSlot* slot = cached_global(vm, call.a);
    if (!slot) return false;
    const FunctionSite& site = vm.chunk->function_sites[call.d - 1];
    const Value& callee = *slot->value;
    if (!callee.is(ValueTag::BytecodeFunction) || callee.payload<BytecodeFunction>().chunk.get() != site.chunk) {
        return false;
    }
    // A closure's site keeps its loads: its calls take the general entry.
    if (!callee.payload<BytecodeFunction>().captures.empty()) [[unlikely]] return refuse_slot_args(vm, run);
    if (too_deep(vm) || !has_room_for_frame(vm, site.runtime->local_count)) [[unlikely]] return false;
    push_frame_from_slots(vm, site.runtime, run, site.return_ip);
    return true;
}

void mark_slot_args_calls(ChunkRuntime& runtime) {
    const std::vector<Instruction>& base = runtime.base_code;
    std::vector<Instruction>& code = runtime.code;
    for (size_t at = 1; at + 1 < base.size() && at < code.size(); ++at) {
        const Instruction& call = code[at];
        uint32_t argc = call.b;
        if (static_cast<uint8_t>(call.op) != vm_kind::GlobalCall || call.d != 0 || argc == 0 ||
            argc > kMostSlotArgs || argc > at || base[at + 1].op != Opcode::Call) {
            continue;
        }
        size_t first = at - argc;
        bool loads = true;
        for (size_t j = first; j < at; ++j) loads &= base[j].op == Opcode::LoadLocal && code[j] == base[j];
        if (!loads) continue;
        uint32_t slots[kMostSlotArgs] = {0, 0, 0};
        for (uint32_t k = 0; k < argc; ++k) slots[k] = base[first + k].a;
        code[first] = Instruction(static_cast<Opcode>(vm_kind::SlotArgsCall), slots[0], slots[1], slots[2], argc);
    }
}

}  // namespace zorv
