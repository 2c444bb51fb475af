// Short-circuit tests decided where their parts end: see condition_runs.hpp.
#include "vm/condition_runs.hpp"

#include "vm/local_runs.hpp"

namespace zorv {

namespace {

Instruction run_of(uint8_t kind, uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    return Instruction(static_cast<Opcode>(kind), a, b, c, d);
}

// Whether the plain instruction at i loads the Bool constant `value`.
bool loads_bool(const ChunkRuntime& runtime, size_t i, bool value) {
    const Instruction& load = runtime.base_code[i];
    if (load.op != Opcode::LoadConst || load.a >= runtime.constants.size()) return false;
    const Value& constant = runtime.constants[load.a];
    return constant.is(ValueTag::Bool) && constant.as_bool() == value;
}

// The compiler's shape of `a || b` (`a && b`) tested by `if` or `while`,
// its left jump at `left`:
//   left: JumpIfTrue (JumpIfFalse) join_pop; Pop; LoadConst false (true)
//   <b>; at: Or (And); Jump test
//   join_pop: Pop; LoadConst true (false)
//   test: JumpIfFalse other; Pop ... other: Pop
// Where it holds, the targets the test goes on to.
struct Shape {
    size_t at = 0;        // the Or or And
    uint32_t passed = 0;  // past the test's Pop
    uint32_t failed = 0;  // past the other way's Pop
};

bool shape_at(const ChunkRuntime& runtime, size_t left, bool is_or, Shape& shape) {
    const std::vector<Instruction>& base = runtime.base_code;
    size_t n = base.size();
    auto op_at = [&](size_t k) { return k < n ? base[k].op : Opcode::Nop; };
    size_t join_pop = base[left].a;
    if (join_pop < left + 5 || join_pop + 3 >= n || op_at(left + 1) != Opcode::Pop ||
        !loads_bool(runtime, left + 2, !is_or)) {
        return false;
    }
    size_t at = join_pop - 2, test = join_pop + 2;
    if (op_at(at) != (is_or ? Opcode::Or : Opcode::And) || op_at(at + 1) != Opcode::Jump || base[at + 1].a != test) {
        return false;
    }
    if (op_at(join_pop) != Opcode::Pop || !loads_bool(runtime, join_pop + 1, is_or)) return false;
    if (op_at(test) != Opcode::JumpIfFalse || op_at(test + 1) != Opcode::Pop) return false;
    size_t other = base[test].a;
    if (other <= test + 1 || other >= n || op_at(other) != Opcode::Pop) return false;
    shape = {at, static_cast<uint32_t>(test + 2), static_cast<uint32_t>(other + 1)};
    return true;
}

// A plain compare just before a test's part hands it its answer.
void mark_compare_before(ChunkRuntime& runtime, size_t part) {
    if (part == 0) return;
    const Instruction& before = runtime.base_code[part - 1];
    int cmp = compare_code(before.op);
    if (cmp < 0 || runtime.code[part - 1] != before) return;
    runtime.code[part - 1] = run_of(vm_kind::CompareTest, static_cast<uint32_t>(cmp), 0, 0, 0);
}

// Where the plain compare at `from` of the operands loaded at `load`
// goes on when false, past its test and the target's Pop; 0 when the
// code there is anything else. On Ints it needs no second look.
size_t repeated_compare_exit(const ChunkRuntime& runtime, size_t load, size_t from) {
    const std::vector<Instruction>& base = runtime.base_code;
    size_t n = base.size();
    if (from + 4 >= n || from <= load) return 0;
    for (size_t k = 0; k < 3; ++k) {
        if (base[from + k] != base[load + 1 + k]) return 0;
    }
    if (base[from + 3].op != Opcode::JumpIfFalse || base[from + 4].op != Opcode::Pop) return 0;
    size_t target = base[from + 3].a;
    if (target <= from + 4 || target + 1 >= n || base[target].op != Opcode::Pop) return 0;
    return target + 1;
}

// `x OP y` of a slot and a slot or an Int constant as the right side of a
// test whose Or or And is at `at`: marked at the Bool's load before it,
// where the left jump goes on when the left side does not decide.
void mark_right_compare(ChunkRuntime& runtime, size_t load, size_t at) {
    const std::vector<Instruction>& base = runtime.base_code;
    if (at != load + 4 || runtime.code[load] != base[load]) return;
    const Instruction &x = base[load + 1], &y = base[load + 2];
    int cmp = compare_code(base[load + 3].op);
    size_t count = runtime.chunk->local_count;
    if (cmp < 0 || x.op != Opcode::LoadLocal || x.a >= count) return;
    uint32_t word = static_cast<uint32_t>(cmp);
    if (y.op == Opcode::LoadConst) {
        if (y.a >= runtime.constants.size() || !runtime.constants[y.a].is(ValueTag::Int)) return;
        word |= kJoinConstant;
    } else if (y.op != Opcode::LoadLocal || y.a >= count) {
        return;
    }
    Instruction& join = runtime.code[at];
    size_t exit = repeated_compare_exit(runtime, load, join.b);
    join.d = exit ? static_cast<uint32_t>(exit) : join.b;
    runtime.code[load] = run_of(vm_kind::SlotCompareJoin, x.a, y.a, word, 4);
}

}  // namespace

// The left jump on a value that decides the test goes on past it; on one
// that does not, past its Pop to the constant. The Or or And decides the
// test from both values it has.
void mark_condition_runs(ChunkRuntime& runtime) {
    const std::vector<Instruction>& base = runtime.base_code;
    std::vector<Instruction>& code = runtime.code;
    for (size_t left = 0; left < base.size() && left < code.size(); ++left) {
        Opcode op = base[left].op;
        if (op != Opcode::JumpIfTrue && op != Opcode::JumpIfFalse) continue;
        bool is_or = op == Opcode::JumpIfTrue;
        Shape shape;
        if (!shape_at(runtime, left, is_or, shape) || code[shape.at] != base[shape.at]) continue;
        auto next = static_cast<uint32_t>(left + 2);
        code[left] = is_or ? run_of(vm_kind::ShortCircuitTest, shape.passed, next, kTestTop, 0)
                           : run_of(vm_kind::ShortCircuitTest, next, shape.failed, kTestTop, 0);
        code[shape.at] = run_of(vm_kind::ShortCircuitTest, shape.passed, shape.failed, is_or ? kTestOr : kTestAnd, 0);
        mark_compare_before(runtime, left);
        mark_compare_before(runtime, shape.at);
        mark_right_compare(runtime, next, shape.at);
    }
}

}  // namespace zorv
