// Runs on a function's own slots: see local_runs.hpp.
#include "vm/local_runs.hpp"

#include "vm/int_division.hpp"
#include "vm/text_runs.hpp"

namespace zorv {

namespace {

Instruction run_of(uint8_t kind, uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    return Instruction(static_cast<Opcode>(kind), a, b, c, d);
}

bool plain_store(Opcode op) { return op == Opcode::StoreLocal || op == Opcode::DefineLocal; }

// A local or constant index load (a checked constant keeps its own kind).
bool index_load(Opcode op) { return op == Opcode::LoadLocal || op == Opcode::LoadConst; }

// Whether position `at` is a GlobalCall of `name` with `argc` arguments,
// its Call after it.
bool calls_name(const ChunkRuntime& runtime, size_t at, std::string_view name, uint32_t argc) {
    if (at + 1 >= runtime.code.size()) return false;
    return global_call_name(*runtime.chunk, runtime.code[at], argc) == name && runtime.base_code[at + 1].op == Opcode::Call;
}

// `char_at(s, i)` with s a slot and i a slot or a constant, its load of
// i unmarked.
bool char_at_run(const ChunkRuntime& runtime, size_t i) {
    const std::vector<Instruction>& base = runtime.base_code;
    return base[i].op == Opcode::LoadLocal && i + 1 < base.size() && index_load(base[i + 1].op) &&
           runtime.code[i + 1] == base[i + 1] && calls_name(runtime, i + 2, "char_at", 2);
}

// Whether the plain instruction at i loads a text constant.
bool loads_text(const ChunkRuntime& runtime, size_t i) {
    const Instruction& load = runtime.base_code[i];
    return load.op == Opcode::LoadConst && load.a < runtime.constants.size() &&
           runtime.constants[load.a].is(ValueTag::Str);
}

// `"(" + s + ")"` with s a slot.
bool text_between_at(const ChunkRuntime& runtime, size_t i) {
    const std::vector<Instruction>& base = runtime.base_code;
    if (i + 4 >= base.size() || !loads_text(runtime, i) || !loads_text(runtime, i + 3)) return false;
    return base[i + 1].op == Opcode::LoadLocal && base[i + 2].op == Opcode::Add && base[i + 4].op == Opcode::Add;
}

// The run that starts at position i, or the instruction itself.
Instruction local_run_at(const ChunkRuntime& runtime, size_t i) {
    const std::vector<Instruction>& base = runtime.base_code;
    const std::vector<Instruction>& code = runtime.code;
    auto op_at = [&](size_t k) { return k < base.size() ? base[k].op : Opcode::Nop; };
    const Instruction& first = base[i];
    if (text_between_at(runtime, i)) {
        return run_of(vm_kind::TextBetween, first.a, base[i + 1].a, base[i + 3].a, 0);
    }
    if (char_at_run(runtime, i)) {
        uint32_t how = (base[i + 1].op == Opcode::LoadConst ? kCharAtConstantIndex : 0) |
                       (code[i + 2].c ? kCharAtLoadVar : 0) | (op_at(i + 4) == Opcode::IndexGet ? kCharAtThenIndex : 0);
        return run_of(vm_kind::SlotCharAt, first.a, base[i + 1].a, code[i + 2].a, how);
    }
    // `a[i] = a[j]`: one element over another of the same array slot.
    if (index_load(first.op) && op_at(i + 1) == Opcode::IndexGetInPlace && index_load(op_at(i + 2)) &&
        op_at(i + 3) == Opcode::IndexSetInPlace && base[i + 3].b && base[i + 3].a == base[i + 1].a &&
        op_at(i + 4) == Opcode::Pop) {
        uint32_t constants = (first.op == Opcode::LoadConst ? 1u : 0u) | (op_at(i + 2) == Opcode::LoadConst ? 2u : 0u);
        return run_of(vm_kind::ElementToElement, first.a, constants, base[i + 1].a, base[i + 2].a);
    }
    // `if x < a[i]` with x a slot: the slot against the element where both
    // lie, the test decided in the same step.
    if (first.op == Opcode::LoadLocal && index_load(op_at(i + 1)) && op_at(i + 2) == Opcode::IndexGetInPlace &&
        base[i + 2].a < (1u << (32 - kElementCompareShift)) && op_at(i + 4) == Opcode::JumpIfFalse &&
        op_at(i + 5) == Opcode::Pop) {
        if (int cmp = compare_code(op_at(i + 3)); cmp >= 0) {
            uint32_t target = base[i + 4].a, word = static_cast<uint32_t>(cmp);
            if (op_at(target) == Opcode::Pop) {
                target += 1;
                word |= kTargetPops;
            }
            if (op_at(i + 1) == Opcode::LoadConst) word |= kElementIndexConstant;
            return run_of(vm_kind::LocalElementCompareJump, first.a, base[i + 1].a,
                          base[i + 2].a << kElementCompareShift | word, target);
        }
    }
    if (index_load(first.op) && op_at(i + 1) == Opcode::IndexGetInPlace) {
        bool constant = first.op == Opcode::LoadConst;
        uint32_t into = plain_store(op_at(i + 2)) && op_at(i + 3) == Opcode::Pop ? base[i + 2].a + 1 : 0;
        // `a[i].f` stays with the field runs.
        if (op_at(i + 2) == Opcode::FieldGet || op_at(i + 2) == Opcode::FieldSet) return first;
        return run_of(vm_kind::LocalIndexGet, first.a, constant, base[i + 1].a, into);
    }
    // `a[i] = v` with v a slot: the value is read where it lies.
    if (first.op == Opcode::LoadLocal && index_load(op_at(i + 1)) && op_at(i + 2) == Opcode::IndexSetInPlace &&
        base[i + 2].b && op_at(i + 3) == Opcode::Pop) {
        return run_of(vm_kind::SlotToElement, base[i + 1].a, op_at(i + 1) == Opcode::LoadConst, base[i + 2].a,
                      first.a + 1);
    }
    if (index_load(first.op) && op_at(i + 1) == Opcode::IndexSetInPlace && base[i + 1].b &&
        op_at(i + 2) == Opcode::Pop) {
        return run_of(vm_kind::LocalIndexSetPop, first.a, first.op == Opcode::LoadConst, base[i + 1].a, 0);
    }
    // The right side of `p && a < b` as a test: the true the join stands
    // on, the compare, the join and the test it jumps to, in one step.
    if (int cmp = compare_code(first.op); cmp >= 0 && op_at(i + 1) == Opcode::And && op_at(i + 2) == Opcode::Jump) {
        uint32_t test = base[i + 2].a;
        if (op_at(test) == Opcode::JumpIfFalse && op_at(test + 1) == Opcode::Pop && op_at(base[test].a) == Opcode::Pop) {
            return run_of(vm_kind::CompareAndJump, test + 2, 0, static_cast<uint32_t>(cmp), base[test].a + 1);
        }
    }
    if (int cmp = compare_code(first.op); cmp >= 0 && op_at(i + 1) == Opcode::JumpIfFalse &&
                                          op_at(i + 2) == Opcode::Pop) {
        uint32_t target = base[i + 1].a, code_word = static_cast<uint32_t>(cmp);
        if (op_at(target) == Opcode::Pop) {
            target += 1;
            code_word |= kTargetPops;
        }
        return run_of(vm_kind::StackCompareJump, 0, 0, code_word, target);
    }
    if (first.op == Opcode::LoadLocal && plain_store(op_at(i + 1)) && op_at(i + 2) == Opcode::Pop) {
        return run_of(vm_kind::LocalCopyPop, first.a, base[i + 1].a, 0, 0);
    }
    return first;
}

// `a[i + k]` where the arithmetic run was marked: the element read joins
// it, or the arithmetic run stays.
Instruction offset_run_at(const std::vector<Instruction>& base, size_t i, const Instruction& marked) {
    auto op_at = [&](size_t k) { return k < base.size() ? base[k].op : Opcode::Nop; };
    Opcode arith = op_at(i + 2);
    if (base[i].op != Opcode::LoadLocal || op_at(i + 1) != Opcode::LoadConst ||
        (arith != Opcode::Add && arith != Opcode::Sub) || op_at(i + 3) != Opcode::IndexGetInPlace) {
        return marked;
    }
    return run_of(vm_kind::LocalOffsetIndexGet, base[i].a, base[i + 1].a, arith == Opcode::Add ? 0 : 1, base[i + 3].a);
}

// `x == null` or `x != null` of a slot, as a LocalConstCompareJump.
bool compares_with_null(const ChunkRuntime& runtime, const Instruction& run) {
    if (static_cast<uint8_t>(run.op) != vm_kind::LocalConstCompareJump || run.b >= runtime.constants.size()) return false;
    uint32_t cmp = run.c & kCompareCodeMask;
    return (cmp == 4 || cmp == 5) && runtime.constants[run.b].is(ValueTag::Null);
}

}  // namespace

namespace {

// Whether the plain instruction at i loads the constant true.
bool loads_true(const ChunkRuntime& runtime, size_t i) {
    const Instruction& load = runtime.base_code[i];
    if (load.op != Opcode::LoadConst || runtime.code[i] != load || load.a >= runtime.constants.size()) return false;
    const Value& constant = runtime.constants[load.a];
    return constant.is(ValueTag::Bool) && constant.as_bool();
}

// The test of `while true` (the constant, its JumpIfFalse and the Pop)
// always goes on: its load jumps past it, and the loop's jumps back land
// past it too (a jump back still checks for cancellation). Positions in
// between keep their instructions for any other way in.
void step_over_true_tests(ChunkRuntime& runtime) {
    const std::vector<Instruction>& base = runtime.base_code;
    std::vector<Instruction>& code = runtime.code;
    for (size_t i = 0; i + 2 < base.size() && i + 2 < code.size(); ++i) {
        if (!loads_true(runtime, i) || base[i + 1].op != Opcode::JumpIfFalse || base[i + 2].op != Opcode::Pop) continue;
        auto past = static_cast<uint32_t>(i + 3);
        code[i] = Instruction(Opcode::Jump, past);
        for (Instruction& jump : code) {
            if ((jump.op == Opcode::JumpBack || jump.op == Opcode::Jump) && jump.a == i) jump.a = past;
        }
    }
}

}  // namespace

void mark_local_runs(ChunkRuntime& runtime) {
    const std::vector<Instruction>& base = runtime.base_code;
    std::vector<Instruction>& code = runtime.code;
    for (size_t i = 0; i < base.size() && i < code.size(); ++i) {
        if (code[i] == base[i]) {
            code[i] = local_run_at(runtime, i);
        } else if (static_cast<uint8_t>(code[i].op) == vm_kind::LocalConstArith) {
            code[i] = offset_run_at(base, i, code[i]);
        } else if (compares_with_null(runtime, code[i])) {
            code[i].op = static_cast<Opcode>(vm_kind::LocalNullCompareJump);
        }
    }
    // A jump onto a loop's jump back goes straight to the loop's head: it
    // checks for cancellation there as the jump back would. Not where the
    // jump back asks the loop tier.
    for (size_t i = 0; i < base.size() && i < code.size(); ++i) {
        if (base[i].op != Opcode::Jump || code[i] != base[i] || base[i].a >= code.size()) continue;
        const Instruction& next = code[base[i].a];
        if (next.op == Opcode::JumpBack && next.a < i) code[i].a = next.a;
    }
    step_over_true_tests(runtime);
}

void mark_compare_jumps(ChunkRuntime& runtime) {
    std::vector<Instruction>& code = runtime.code;
    for (size_t i = 0; i < code.size(); ++i) {
        Instruction& jump = code[i];
        if ((jump.op != Opcode::Jump && jump.op != Opcode::JumpBack) || jump.a >= code.size()) continue;
        auto head = static_cast<uint8_t>(code[jump.a].op);
        if (head == vm_kind::LocalsCompareJump || head == vm_kind::LocalConstCompareJump) {
            // b: a jump back, which checks for cancellation first.
            jump = Instruction(static_cast<Opcode>(vm_kind::JumpToCompare), jump.a, jump.a <= i);
        } else if (jump.op == Opcode::Jump) {
            // Its way, back or ahead, told once instead of at each jump.
            jump.op = jump.a <= i ? Opcode::JumpBack : static_cast<Opcode>(vm_kind::JumpAhead);
        }
    }
}

void mark_element_compare_copies(ChunkRuntime& runtime) {
    std::vector<Instruction>& code = runtime.code;
    for (size_t i = 0; i + kElementCompareLength + kLocalCopyLength < code.size(); ++i) {
        const Instruction& copy = code[i + kElementCompareLength];
        const Instruction& jump = code[i + kElementCompareLength + kLocalCopyLength];
        if (static_cast<uint8_t>(code[i].op) == vm_kind::LocalElementCompareJump &&
            static_cast<uint8_t>(copy.op) == vm_kind::LocalCopyPop &&
            static_cast<uint8_t>(jump.op) == vm_kind::JumpToCompare && jump.b) {
            code[i].op = static_cast<Opcode>(vm_kind::ElementCompareCopy);
        }
    }
}

void mark_int_then_runs(ChunkRuntime& runtime) {
    std::vector<Instruction>& code = runtime.code;
    for (size_t i = 0; i + 3 < code.size(); ++i) {
        const Instruction& then = code[i + 3];
        if (static_cast<uint8_t>(code[i].op) != vm_kind::LocalsArithThen ||
            static_cast<uint8_t>(then.op) != vm_kind::StackArithStore || then.b != 1 ||
            then.a >= runtime.constants.size() || !runtime.constants[then.a].is(ValueTag::Int)) {
            continue;
        }
        int64_t k = runtime.constants[then.a].as_int();
        bool divides = then.c >= kDivCode - 1;  // Mod and Div
        if (divides && (k == 0 || k == -1)) continue;
        bool shifts = divides && is_power_of_two(k);
        code[i].op = static_cast<Opcode>(shifts ? vm_kind::LocalsArithThenShift : vm_kind::LocalsArithThenInt);
    }
}

// Last of the passes, so every run that starts with a load has claimed it
// first.
void mark_load_pairs(ChunkRuntime& runtime, bool returns_fused) {
    const std::vector<Instruction>& base = runtime.base_code;
    std::vector<Instruction>& code = runtime.code;
    // A slot's return skips the handler test: not in a chunk with a try.
    for (const Instruction& ins : base) returns_fused &= ins.op != Opcode::BeginTry;
    for (size_t i = 0; i + 1 < base.size() && i + 1 < code.size(); ++i) {
        Opcode next = base[i + 1].op;
        if (base[i].op != Opcode::LoadLocal ||
            (next != Opcode::LoadLocal && next != Opcode::LoadConst && next != Opcode::Return)) {
            continue;
        }
        if (code[i] != base[i] || code[i + 1] != base[i + 1]) continue;
        if (next == Opcode::Return) {
            if (returns_fused) code[i] = run_of(vm_kind::ReturnLocal, base[i].a, 0, 0, 0);
        } else if (next == Opcode::LoadLocal) {
            code[i] = run_of(vm_kind::PushLocalPair, base[i].a, base[i + 1].a, 0, 0);
        } else if (base[i + 1].op == Opcode::LoadConst) {
            code[i] = run_of(vm_kind::PushLocalConst, base[i].a, base[i + 1].a, 0, 0);
        }
    }
}

}  // namespace zorv
