// Kernel calls on slots and constants: see kernel_runs.hpp.
#include "vm/kernel_runs.hpp"

#include <string_view>

#include "benchmarks/runtime_measurements.hpp"

#include "vm/local_runs.hpp"

namespace zorv {

namespace {

// The builtins whose sites take a step of two operands (KernelSite::Step);
// a name bound to anything else when the run meets it leaves the call as
// written.
bool has_two_operand_step(std::string_view name) {
    constexpr std::string_view kNames[] = {"bit_and", "bit_or", "bit_xor", "bit_shl", "bit_shr", "pow"};
    for (std::string_view known : kNames) {
        if (name == known) return true;
    }
    return false;
}

// Just these two loads carry an index the run can use later to read the value in place, without
// executing the load.
bool operand_load(Opcode op) { return op == Opcode::LoadLocal || op == Opcode::LoadConst; }

// Operand `index` of a run, a constant where `constant` says so.
const Value& operand(const Vm& vm, uint32_t index, bool constant) {
    return constant ? vm.chunk->constants[index] : vm.locals[index];
}

// The run at `head` takes the test after its call, at `at`, when there is
// one: an Int constant (or, where `slot_too`, a slot), a compare,
// JumpIfFalse and Pop. Where the run reads the load: b of a nested run.
void tested_at_once(ChunkRuntime& runtime, size_t head, size_t at, bool slot_too) {
    // The pattern is matched on base_code, because an earlier pass may already have put a run of
    // its own in code at these positions. Every refusal returns before the run is written to, so a
    // run without a matching test keeps d at 0.
    const std::vector<Instruction>& base = runtime.base_code;
    if (at + kKernelTestLength > base.size()) return;
    const Instruction& load = base[at];
    bool constant = load.op == Opcode::LoadConst && load.a < runtime.constants.size() &&
                    runtime.constants[load.a].is(ValueTag::Int);
    if (!constant && !(slot_too && load.op == Opcode::LoadLocal)) return;
    int cmp = compare_code(base[at + 1].op);
    if (cmp < 0 || base[at + 2].op != Opcode::JumpIfFalse || base[at + 3].op != Opcode::Pop) return;
    uint32_t target = base[at + 2].a, word = static_cast<uint32_t>(cmp);
    if (target >= runtime.code.size()) return;
    // The false path's own Pop is stepped over and kTargetPops records that: a JumpIfFalse to 20
    // with a Pop at 20 gives target 21, stored in d as 22.
    if (base[target].op == Opcode::Pop) {
        target += 1;
        word |= kTargetPops;
    }
    Instruction& run = runtime.code[head];
    // A nested run has b free, its other operands lying in the inner run, so b names the constant
    // to test against. A KernelArgsCall uses both a and b, so its test load is looked up again
    // when it runs.
    if (!slot_too) run.b = load.a;
    if (constant && slot_too) run.c |= kKernelTestConstant;
    // The compare word goes above the operand flags 1, 2 and 4, so the two never overlap: compare
    // code 5 adds 5 << 4 = 80 to c.
    run.c |= word << kKernelTestShift;
    run.d = target + 1;
}

// The test's answer for a run's Int answer `out` against `against`.
KernelAnswer tested(const Instruction& run, int64_t out, int64_t against) {
    bool holds = int_compare(run.c >> kKernelTestShift, out, against);
    return {holds ? KernelAnswer::Kind::Holds : KernelAnswer::Kind::Fails, 0};
}

}  // namespace

// Answers only when every check passes; any refusal returns kind None before anything is counted.
// `run` must be the instruction inside the chunk's code, not a copy, because the call and the test
// are found by their distance from it.
KernelAnswer kernel_args_answer(const Vm& vm, const Instruction& run) {
    const Instruction& call = (&run)[kKernelArgsCallAt];
    if (static_cast<uint8_t>(call.op) != vm_kind::KernelStepCall) return {};
    const Value& x = operand(vm, run.a, run.c & kKernelFirstConstant);
    const Value& y = operand(vm, run.b, run.c & kKernelSecondConstant);
    // The site is found through the call's d, so the op is checked for KernelStepCall first.
    const KernelSite* site = held_kernel_site(vm, call);
    if (!site) return {};
    KernelAnswer answer;
    // A refused step falls through to the empty answer: for `bit_shl(1, 64)` two_ints_step returns
    // false, the Float branch does not match Ints, and the call runs as written.
    if (int64_t out; site->step == KernelSite::Step::TwoInts && x.is(ValueTag::Int) && y.is(ValueTag::Int) &&
                     two_ints_step(site->bits, x.as_int(), y.as_int(), &out)) {
        answer = {KernelAnswer::Kind::Int, static_cast<uint64_t>(out)};
        if (run.d != 0) {
            // The tested load, as the loop's plain code holds it.
            size_t at = static_cast<size_t>(&run - vm.chunk->code.data()) + kKernelArgsCallAt + 2;
            // The load lies two past the GlobalCall, after its Call: for a head at 10 it is at 14.
            // This must stay the same position that mark_kernel_arg_runs gave to tested_at_once.
            const Value& against = operand(vm, vm.chunk->base_code[at].a, run.c & kKernelTestConstant);
            if (!against.is(ValueTag::Int)) return {};
            answer = tested(run, out, against.as_int());
        }
    } else if (site->step == KernelSite::Step::TwoFloats && x.is(ValueTag::Float) && y.is(ValueTag::Float)) {
        // d is not consulted for a Float, since the decided test compares Ints only; the answer
        // goes back as a value even where a test follows.
        answer = {KernelAnswer::Kind::Float, std::bit_cast<uint64_t>(site->two(x.as_float(), y.as_float()))};
    } else {
        return {};
    }
    add_runtime_counter(RuntimeCounter::VmCallOpcodes);
    return answer;
}

// Works through two calls without pushing the inner result. From the head, the inner run is at 1,
// its GlobalCall at 3, the outer GlobalCall at 5. The inner operands and their constant flags come
// from the inner run's own a, b and c.
KernelAnswer kernel_nested_answer(const Vm& vm, const Instruction& run) {
    const Instruction& inner = (&run)[1];
    const Instruction& inner_call = (&inner)[kKernelArgsCallAt];
    const Instruction& outer_call = (&run)[kKernelOuterCallAt];
    if (static_cast<uint8_t>(inner_call.op) != vm_kind::KernelStepCall ||
        static_cast<uint8_t>(outer_call.op) != vm_kind::KernelStepCall) {
        return {};
    }
    const Value& x = operand(vm, run.a, run.c & kKernelFirstConstant);
    const Value& y = operand(vm, inner.a, inner.c & kKernelFirstConstant);
    const Value& z = operand(vm, inner.b, inner.c & kKernelSecondConstant);
    if (!x.is(ValueTag::Int) || !y.is(ValueTag::Int) || !z.is(ValueTag::Int)) return {};
    // Asked once for both calls, and needed before current_kernel_site, which leaves the name and
    // private-globals tests to its caller.
    if (!call_names_mean_globals(vm, inner_call, outer_call) || !globals_private(vm)) return {};
    const KernelSite* first = current_kernel_site(vm, inner_call);
    if (!first || first->step != KernelSite::Step::TwoInts) return {};
    const KernelSite* second = current_kernel_site(vm, outer_call);
    if (!second || second->step != KernelSite::Step::TwoInts) return {};
    int64_t mid, out;
    // The inner step goes first, as its result is the outer step's second operand. For `bit_and(x,
    // bit_shl(1, i))` with x = 12 and i = 3, mid is 8 and out is 12 & 8 = 8, so a test `!= 0`
    // holds.
    if (!two_ints_step(first->bits, y.as_int(), z.as_int(), &mid) ||
        !two_ints_step(second->bits, x.as_int(), mid, &out)) {
        return {};
    }
    add_runtime_counter(RuntimeCounter::VmCallOpcodes, 2);
    // No tag check is needed here: tested_at_once sets d on a nested run only when b names an Int
    // constant.
    if (run.d != 0) return tested(run, out, vm.chunk->constants[run.b].as_int());
    return {KernelAnswer::Kind::Int, static_cast<uint64_t>(out)};
}

void mark_kernel_arg_runs(ChunkRuntime& runtime) {
    const std::vector<Instruction>& base = runtime.base_code;
    std::vector<Instruction>& code = runtime.code;
    for (size_t i = 0; i + kKernelArgsCallAt + 1 < base.size() && i + kKernelArgsCallAt < code.size(); ++i) {
        // Both loads must still be plain; a position that differs from base_code already belongs
        // to another run.
        if (code[i] != base[i] || code[i + 1] != base[i + 1]) continue;
        if (!operand_load(base[i].op) || !operand_load(base[i + 1].op)) continue;
        if (!has_two_operand_step(global_call_name(*runtime.chunk, code[i + kKernelArgsCallAt], 2))) continue;
        uint32_t constants = (base[i].op == Opcode::LoadConst ? kKernelFirstConstant : 0u) |
                             (base[i + 1].op == Opcode::LoadConst ? kKernelSecondConstant : 0u);
        // Only the head is replaced. The second load, the GlobalCall and the Call stay in place,
        // so the sequence can still run as written when the run gives no answer.
        code[i] = Instruction(static_cast<Opcode>(vm_kind::KernelArgsCall), base[i].a, base[i + 1].a, constants, 0);
        tested_at_once(runtime, i, i + kKernelArgsCallAt + 2, true);
    }
    // The load before an inner run, whose result is the outer call's
    // second argument.
    for (size_t i = 0; i + kKernelOuterCallAt + 1 < base.size() && i + kKernelOuterCallAt < code.size(); ++i) {
        if (code[i] != base[i] || !operand_load(base[i].op)) continue;
        // This is why the first loop must finish before this one: a nested run is recognised by
        // the KernelArgsCall already marked one past its head.
        if (static_cast<uint8_t>(code[i + 1].op) != vm_kind::KernelArgsCall) continue;
        if (!has_two_operand_step(global_call_name(*runtime.chunk, code[i + kKernelOuterCallAt], 2))) continue;
        uint32_t constant = base[i].op == Opcode::LoadConst ? kKernelFirstConstant : 0u;
        // b and d start at 0 and are filled in by tested_at_once when a constant test follows, its
        // load seven past the head.
        code[i] = Instruction(static_cast<Opcode>(vm_kind::KernelNestedCall), base[i].a, 0, constant, 0);
        tested_at_once(runtime, i, i + kKernelOuterCallAt + 2, false);
    }
}

}  // namespace zorv
