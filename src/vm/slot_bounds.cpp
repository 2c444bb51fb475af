// Runs proved inside their chunk's slots: see slot_bounds.hpp.
#include "vm/slot_bounds.hpp"

#include "vm/kernel_runs.hpp"
#include "vm/local_runs.hpp"
#include "vm/slot_builtins.hpp"
#include "vm/text_runs.hpp"

namespace zorv {

namespace {

// A char_at run's text slot a and its index slot b (unless a constant).
bool char_at_inside(const Instruction& run, size_t count) {
    return run.a < count && ((run.d & kCharAtConstantIndex) != 0 || run.b < count);
}

// Every replace of the chain from `at` reads slot a and stores slot c.
bool replace_chain_inside(const Instruction* at, size_t count) {
    for (uint32_t k = 0; k <= at->d >> kReplaceChainShift; ++k) {
        const Instruction& run = at[k * kSlotReplaceLength];
        if (run.a >= count || run.c >= count) return false;
    }
    return true;
}

// Whether every slot the run at `at` names is below `count`, with those of
// the runs it reads after itself; true for the kinds whose handlers still
// test their slots themselves.
bool slots_inside(const Instruction* at, size_t count) {
    const Instruction& run = *at;
    auto in = [count](uint64_t slot) { return slot < count; };
    switch (static_cast<uint8_t>(run.op)) {
        case vm_kind::StoreLocalPop:
        case vm_kind::ConstToSlot:
        case vm_kind::LocalConstCompareJump:
        case vm_kind::LocalNullCompareJump:
        case vm_kind::LocalConstArith: return in(run.a);
        case vm_kind::LocalsCompareJump:
        case vm_kind::LocalsArith: return in(run.a) && in(run.b);
        // A range step that meets no counted loop runs as this store.
        case vm_kind::ForRangeStep:
        case vm_kind::LocalConstArithStore: return in(run.a) && in(run.d);
        case vm_kind::ArithStorePop: return in(run.d);
        case vm_kind::ForLocals: return in(run.a) && in(run.b) && in(run.c);
        case vm_kind::LocalsArithStore: return in(run.a) && in(run.b) && in(run.d);
        case vm_kind::LocalsArithThen:
        case vm_kind::LocalsArithThenInt:
        case vm_kind::LocalsArithThenShift: return in(run.a) && (run.d != 0 || in(run.b));
        // Slot d - 1: a d of 0 names none and wraps past every count.
        case vm_kind::StackArithStore: return in(run.d - 1u) && (run.b != 0 || in(run.a));
        case vm_kind::LocalField:
        case vm_kind::LocalFieldRead:
        case vm_kind::LocalFieldSet:
        case vm_kind::PushLocalConst:
        case vm_kind::ReturnLocal:
        case vm_kind::StackLocalArith: return in(run.a);
        case vm_kind::PushLocalPair:
        case vm_kind::LocalIndexField:
        case vm_kind::LocalIndexFieldSet:
        case vm_kind::LocalCopyPop: return in(run.a) && in(run.b);
        // Element runs: index a (a constant when b), array c; LocalIndexGet
        // stores into d - 1 when d, SlotToElement reads it.
        case vm_kind::LocalIndexGet: return (run.b != 0 || in(run.a)) && in(run.c) && (run.d == 0 || in(run.d - 1u));
        case vm_kind::LocalIndexSetPop: return (run.b != 0 || in(run.a)) && in(run.c);
        case vm_kind::SlotToElement: return (run.b != 0 || in(run.a)) && in(run.c) && in(run.d - 1u);
        case vm_kind::ElementToElement:
            return ((run.b & 1) != 0 || in(run.a)) && ((run.b & 2) != 0 || in(run.d)) && in(run.c);
        case vm_kind::LocalOffsetIndexGet: return in(run.a) && in(run.d);
        case vm_kind::LocalElementCompareJump:
        case vm_kind::ElementCompareCopy:
            return in(run.a) && in(run.c >> kElementCompareShift) &&
                   ((run.c & kElementIndexConstant) != 0 || in(run.b));
        // Slot builtins: a constant item when c; the stored length's store
        // after a length run is a StoreLocalPop, proved as one.
        case vm_kind::SlotPush: return in(run.a) && (run.c != 0 || in(run.b));
        case vm_kind::SlotTake: return in(run.a) && in(run.b) && in(run.c);
        case vm_kind::SlotLen: return in(run.a) && (!(run.c & kLenLocal) || in(run.b));
        case vm_kind::SlotPushTop: return in(run.d);
        case vm_kind::SlotPushElement: return in(run.a) && in(run.d);
        case vm_kind::SlotCharAt: return char_at_inside(run, count);
        // The entry run reads its SlotCharAt's slots, 2 after it.
        case vm_kind::SlotPushEntry: return in(run.a) && char_at_inside(at[2], count);
        case vm_kind::SlotReplace: return replace_chain_inside(at, count);
        case vm_kind::TextBetween: return in(run.b);
        case vm_kind::SlotArgsCall: return in(run.a) && (run.d < 2 || in(run.b)) && (run.d < 3 || in(run.c));
        case vm_kind::KernelNestedCall: return (run.c & kKernelFirstConstant) != 0 || in(run.a);
        case vm_kind::KernelArgsCall:
            return ((run.c & kKernelFirstConstant) != 0 || in(run.a)) &&
                   ((run.c & kKernelSecondConstant) != 0 || in(run.b));
        default: return true;
    }
}

}  // namespace

void refuse_runs_past_slots(ChunkRuntime& runtime) {
    size_t count = runtime.chunk->local_count;
    for (size_t i = 0; i < runtime.code.size() && i < runtime.base_code.size(); ++i) {
        if (!slots_inside(&runtime.code[i], count)) runtime.code[i] = runtime.base_code[i];
    }
}

}  // namespace zorv
