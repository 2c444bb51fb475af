#pragma once
// A builtin kernel called on two slots or constants, `bit_and(x, 1)`, or
// on one and such a call, `bit_and(x, bit_shl(1, i))`: the run at the
// first load reads the operands where they lie and answers with the
// calls' kernel steps, nothing pushed but the answer, and a test of the
// answer right after (`if bit_and(x, m) != 0`) decided in the same step.
// It stands on the calls' own sites: until each has learned its step (its
// first call), and for any operands or binding the steps do not take, the
// first load runs alone and the calls run as written.
#include <bit>

#include "vm/handlers.hpp"
#include "vm/vm.hpp"

namespace zorv {

// Operand c of a KernelArgsCall: which operands are constants (the rest
// are slots).
inline constexpr uint32_t kKernelFirstConstant = 1;
inline constexpr uint32_t kKernelSecondConstant = 2;
// The call's GlobalCall lies this far after the run's head.
inline constexpr size_t kKernelArgsCallAt = 2;
// A kernel call whose second argument is such a run's result, the first
// a slot or constant: the outer GlobalCall lies this far after the head,
// which reads the inner run one after it.
inline constexpr size_t kKernelOuterCallAt = 5;
// Past the (outer) Call, `<call> != 0` and its test: a load, a compare,
// JumpIfFalse and Pop. The run then decides the jump itself: its compare
// word (local_runs.hpp) sits above this shift in c and d holds the false
// target plus one (0: no test). A nested run tests against an Int
// constant, b; a KernelArgsCall against the slot or constant (when c has
// kKernelTestConstant) its load names.
inline constexpr uint32_t kKernelTestConstant = 4;
inline constexpr uint32_t kKernelTestShift = 4;
inline constexpr size_t kKernelTestLength = 4;

// A bitwise step (KernelSite::bits) of two Ints; false where the kernel
// would refuse them.
[[gnu::always_inline]] inline bool two_ints_step(uint8_t bits, int64_t l, int64_t r, int64_t* out) {
    switch (bits) {
        case 0: *out = l & r; return true;
        case 1: *out = l | r; return true;
        case 2: *out = l ^ r; return true;
        default:
            // A shift out of range is the kernel's to refuse.
            if (static_cast<uint64_t>(r) > 63) return false;
            *out = bits == 3 ? static_cast<int64_t>(static_cast<uint64_t>(l) << r) : l >> r;
            return true;
    }
}

// The site of kernel call `call` while its name still means the site's
// builtin here, as KernelStepCall tests it; else null.
[[gnu::always_inline]] inline const KernelSite* held_kernel_site(const Vm& vm, const Instruction& call) {
    if (call.c && (vm.debug_vm || !name_means_global(vm, call.a))) return nullptr;
    const GlobalSlot* slot = cached_global(vm, call.a);
    if (!slot) return nullptr;
    const KernelSite& site = vm.chunk->kernel_sites[call.d - 1];
    if (!slot->value->is(ValueTag::NativeFunction) || slot->value->object() != site.callee.object()) return nullptr;
    return &site;
}

// The site of kernel call `call`, its name test left to the caller, while
// the name's global slot is current and holds the site's builtin (the
// globals private, as cached_global asks, tested by the caller too).
[[gnu::always_inline]] inline const KernelSite* current_kernel_site(const Vm& vm, const Instruction& call) {
    const GlobalSlot& slot = vm.chunk->global_slots[call.a];
    if (slot.epoch != vm.globals->environment.epoch_at(slot.epoch_kind)) return nullptr;
    const KernelSite& site = vm.chunk->kernel_sites[call.d - 1];
    if (!slot.value->is(ValueTag::NativeFunction) || slot.value->object() != site.callee.object()) return nullptr;
    return &site;
}

// name_means_global for the names of two calls in one frame, whose frame
// is asked once; a call of a LoadGlobal (no c) asks nothing.
[[gnu::always_inline]] inline bool call_names_mean_globals(const Vm& vm, const Instruction& first,
                                                           const Instruction& second) {
    if (!first.c && !second.c) return true;
    if (vm.debug_vm) return false;
    if (vm.frames.empty()) return true;
    const CallFrame& frame = vm.frames.back();
    if (!frame.named_values.empty()) return false;
    const CaptureMap* cells = frame.capture_cells();
    if (!cells || cells->empty()) return true;
    const std::vector<uint8_t>& captured = vm.chunk->names_captured;
    return frame.function.payload<BytecodeFunction>().chunk.get() == vm.chunk->chunk.get() &&
           !(first.c && captured[first.a]) && !(second.c && captured[second.a]);
}

// A run's answer, for the loop to push: an Int, a Float's bits, or none
// (the first load then runs alone). The runs that find it push nothing
// themselves, so they call nothing but a Float step: out of the loop,
// whose registers every other handler shares, they save few registers.
struct KernelAnswer {
    // Holds and Fails: a nested run's test decided, nothing to push.
    enum class Kind : uint8_t { None, Int, Float, Holds, Fails } kind = Kind::None;
    uint64_t bits = 0;

    Value value() const noexcept {
        return kind == Kind::Int ? Value::from_int(static_cast<int64_t>(bits))
                                 : Value::from_float(std::bit_cast<double>(bits));
    }
};
[[gnu::noinline]] KernelAnswer kernel_args_answer(const Vm& vm, const Instruction& run);
[[gnu::noinline]] KernelAnswer kernel_nested_answer(const Vm& vm, const Instruction& run);

// Marks the runs at positions no earlier pass took, for names with a
// kernel step; before the load pairs, which would take the loads.
void mark_kernel_arg_runs(ChunkRuntime& runtime);

}  // namespace zorv
