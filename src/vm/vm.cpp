// VM construction, chunk companions and the instruction loop.
#include "vm/vm.hpp"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iterator>

#include "benchmarks/runtime_measurements.hpp"
#include "interpreter/value_ops.hpp"
#include "vm/field_access.hpp"
#include "vm/field_getters.hpp"
#include "vm/struct_refill.hpp"
#include "vm/generator_relay.hpp"
#include "vm/kernel_runs.hpp"
#include "vm/global_elements.hpp"
#include "vm/local_runs.hpp"
#include "vm/slot_bounds.hpp"
#include "vm/condition_runs.hpp"
#include "vm/text_runs.hpp"
#include "vm/handlers.hpp"
#include "vm/int_division.hpp"
#include "vm/int_steps.hpp"
#include "vm/inline_steps.hpp"
#include "vm/operator_methods.hpp"
#include "vm/moved_arguments.hpp"
#include "vm/numeric_runs.hpp"
#include "vm/dict_loops.hpp"
#include "vm/range_loops.hpp"
#include "vm/slot_builtins.hpp"
#include "vm/unpack_runs.hpp"
#include "vm/walk_steps.hpp"
#include "main/interrupt_flags.hpp"
#include "vm/hashmap_profile.hpp"
#include "vm/jit_state.hpp"
#include "vm/jit_tiers.hpp"
#include "vm/suspension.hpp"

namespace zorv {

NamedValue* CallFrame::find_named(std::string_view name) noexcept {
    for (NamedValue& entry : named_values) {
        if (entry.name->text == name) return &entry;
    }
    return nullptr;
}

bool vm_debug_enabled() { return std::getenv("DEBUG_VM") != nullptr; }

// The embedded interpreter context carries the run's grants, so natives and
// every VM made from this one refuse what the run refused.
Vm::Vm(CapabilityFlags capabilities) : interp(capabilities), globals(std::make_shared<SharedEnvironment>()) {
    reserve_working_space();
}

Vm::Vm(CapabilityFlags capabilities, Environment prepared)
    : interp(capabilities, std::move(prepared)), globals(std::make_shared<SharedEnvironment>()) {
    reserve_working_space();
}

uint64_t Vm::next_serial() noexcept {
    static std::atomic<uint64_t> last{0};
    return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

void Vm::reserve_working_space() {
    debug_vm = vm_debug_enabled();
    profile_hashmaps = hashmap_profile_enabled();
    stack.reserve(256);
    frames.reserve(64);
    local_slots.reserve(1024);
}

Vm::~Vm() = default;

namespace {

// Whether a chunk could look a parameter up by name: some text operand of
// its own or a name captured by a nested function equals it. A field name
// is never looked up as a variable, so `key` read as `node.key` does not
// count.
bool chunk_mentions_name(const BytecodeChunk& chunk, std::string_view name) {
    for (const Instruction& ins : chunk.instructions) {
        if (ins.op == Opcode::FieldGet || ins.op == Opcode::FieldSet) continue;
        if (chunk.text(ins) == name) return true;
    }
    for (const Constant& constant : chunk.constants) {
        const BytecodeChunk* nested = constant.chunk();
        if (!nested) continue;
        for (const std::string& up : nested->upvalues) {
            if (up == name) return true;
        }
    }
    return false;
}

}  // namespace

namespace {

// The loop's copy of a chunk's code: checked cases get private kinds and
// an end marker follows, positions unchanged.
std::vector<Instruction> loop_code(const BytecodeChunk& c, const ChunkRuntime& runtime) {
    std::vector<Instruction> code;
    code.reserve(c.instructions.size() + 1);
    for (Instruction ins : c.instructions) {
        auto kind = static_cast<uint8_t>(ins.op);
        if (kind >= kOpcodeCount) {
            ins.op = static_cast<Opcode>(vm_kind::Unknown);
        } else if (ins.op == Opcode::LoadConst &&
                   (ins.a >= runtime.constants.size() || !runtime.constant_errors[ins.a].empty())) {
            ins.op = static_cast<Opcode>(vm_kind::LoadConstChecked);
        } else if (ins.op == Opcode::LoadLocal && ins.a >= c.local_count) {
            ins.op = static_cast<Opcode>(vm_kind::LoadLocalChecked);
        } else if (ins.op == Opcode::IndexGetInPlace && ins.a >= c.local_count) {
            ins.op = static_cast<Opcode>(vm_kind::IndexGetInPlaceChecked);
        } else if (ins.op == Opcode::DefineLocal && ins.a >= c.local_count) {
            ins.op = static_cast<Opcode>(vm_kind::DefineLocalChecked);
        } else if (ins.op == Opcode::StoreLocal &&
                   (ins.a >= c.local_count ||
                    (ins.a < c.local_binding_kinds.size() && c.local_binding_kinds[ins.a] != BindingKind::Mutable))) {
            ins.op = static_cast<Opcode>(vm_kind::StoreLocalChecked);
        }
        code.push_back(ins);
    }
    code.push_back(Instruction(static_cast<Opcode>(vm_kind::End)));
    return code;
}

// Under --jit every backward jump asks the loop tier, until it refuses.
void ask_jit_at_loops(std::vector<Instruction>& code) {
    for (Instruction& ins : code) {
        if (ins.op == Opcode::JumpBack) ins.op = static_cast<Opcode>(vm_kind::JitJumpBack);
    }
}

// The builtin of a GlobalCall at `at` whose kernel answered: the site
// becomes a KernelCall (a KernelStepCall when its kernel has a step), so
// its later calls skip the builtin's lookup. A site whose name came to hold
// another such builtin keeps the latest.
[[gnu::noinline]] void remember_kernel_site(ChunkRuntime& runtime, size_t at, const Vm::NativeSite& native) {
    if (at >= runtime.code.size()) return;
    Instruction& ins = runtime.code[at];
    auto kind = static_cast<uint8_t>(ins.op);
    if (kind == vm_kind::GlobalCall) {
        runtime.kernel_sites.push_back({native.callee, native.kernel});
        ins.d = static_cast<uint32_t>(runtime.kernel_sites.size());
    } else if (kind == vm_kind::KernelCall || kind == vm_kind::KernelStepCall) {
        runtime.kernel_sites[ins.d - 1] = {native.callee, native.kernel};
    } else {
        return;
    }
    KernelSite& site = runtime.kernel_sites[ins.d - 1];
    choose_kernel_step(site);
    ins.op = static_cast<Opcode>(site.step == KernelSite::Step::None ? vm_kind::KernelCall : vm_kind::KernelStepCall);
    // Other runs that fall back to a GlobalCall (a push stored back, say)
    // keep their own operands: their site stays as it is.
}

// A GlobalCall at `at` about to enter `callee`, a function of `argc`
// parameters: while it takes the plain entry the site becomes a
// HeldFunctionCall, which enters it with its companion already found. A
// held site whose name came to hold another function keeps the latest.
[[gnu::noinline]] void remember_function_site(Vm& vm, size_t at, const Value& callee, size_t argc) {
    ChunkRuntime& caller = *vm.chunk;
    if (at + 2 > caller.code.size()) return;
    const ChunkRef& chunk = callee.payload<BytecodeFunction>().chunk;
    ChunkRuntime* runtime = vm.runtime_for(chunk);
    Instruction& ins = caller.code[at];
    if (runtime->entry_arity != argc) {
        // A generator's call, say: the site is not asked again.
        if (static_cast<uint8_t>(ins.op) == vm_kind::GlobalCall) ins.d = kNoFunctionSite;
        return;
    }
    FunctionSite site{chunk.get(), runtime, static_cast<uint32_t>(at + 2)};
    if (static_cast<uint8_t>(ins.op) == vm_kind::GlobalCall) {
        caller.function_sites.push_back(site);
        ins.d = static_cast<uint32_t>(caller.function_sites.size());
        ins.op = static_cast<Opcode>(vm_kind::HeldFunctionCall);
    } else if (static_cast<uint8_t>(ins.op) == vm_kind::HeldFunctionCall) {
        caller.function_sites[ins.d - 1] = site;
    }
}

// Division and remainder as the inline paths take them: a zero divisor and
// INT64_MIN / -1 answer "overflow" so the handler's checked path reports them.
inline bool checked_div(int64_t a, int64_t b, int64_t* out) {
    if (b == 0 || (b == -1 && a == INT64_MIN)) return true;
    *out = a / b;
    return false;
}
inline bool checked_mod(int64_t a, int64_t b, int64_t* out) {
    if (b == 0 || (b == -1 && a == INT64_MIN)) return true;
    *out = a % b;
    return false;
}

Instruction run_of(uint8_t kind, uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    return Instruction(static_cast<Opcode>(kind), a, b, c, d);
}

// The loads a stack arithmetic run takes its right operand from, by the
// code StackArithStore carries; -1 for any other.
int stack_operand_load(Opcode op) {
    switch (op) {
        case Opcode::LoadLocal: return 0;
        case Opcode::LoadConst: return 1;
        case Opcode::LoadGlobal: return 2;
        case Opcode::LoadVar: return 3;
        default: return -1;
    }
}

// The fused copy: each position where a known run starts holds the run;
// every other position, including those inside a run (jump targets),
// keeps its instruction.
std::vector<Instruction> fused_code(const std::vector<Instruction>& base) {
    std::vector<Instruction> code = base;
    auto op_at = [&](size_t i) { return i < base.size() ? base[i].op : static_cast<Opcode>(vm_kind::End); };
    for (size_t i = 0; i + 1 < base.size(); ++i) {
        const Instruction& first = base[i];
        if ((first.op == Opcode::StoreLocal || first.op == Opcode::DefineLocal) && op_at(i + 1) == Opcode::Pop) {
            code[i] = run_of(vm_kind::StoreLocalPop, first.a, 0, 0, 0);
            continue;
        }
        // `mut x = 0`: the constant goes straight into the slot.
        if (first.op == Opcode::LoadConst && (op_at(i + 1) == Opcode::StoreLocal || op_at(i + 1) == Opcode::DefineLocal) &&
            op_at(i + 2) == Opcode::Pop) {
            code[i] = run_of(vm_kind::ConstToSlot, base[i + 1].a, first.a, 0, 0);
            continue;
        }
        // `if` and `while` tests pop the test on both ways.
        if (first.op == Opcode::JumpIfFalse && op_at(i + 1) == Opcode::Pop && op_at(first.a) == Opcode::Pop) {
            code[i] = run_of(vm_kind::JumpIfFalsePop, first.a + 1, 0, 0, 0);
            continue;
        }
        if ((first.op == Opcode::LoadGlobal || first.op == Opcode::LoadVar) && op_at(i + 1) == Opcode::Call) {
            code[i] = run_of(vm_kind::GlobalCall, first.a, base[i + 1].a, first.op == Opcode::LoadVar, 0);
            continue;
        }
        // `x = <expr> op <expr>`: the result goes straight into the slot.
        if (int arith = arith_code(first.op); arith >= 0 &&
            (op_at(i + 1) == Opcode::StoreLocal || op_at(i + 1) == Opcode::DefineLocal) && op_at(i + 2) == Opcode::Pop) {
            code[i] = run_of(vm_kind::ArithStorePop, 0, 0, static_cast<uint32_t>(arith), base[i + 1].a);
            continue;
        }
        // `<expr> op x`, `<expr> op 2` and `<expr> op G`: the left operand
        // is already on the stack and takes the result in place, or goes
        // straight into the slot a store and its Pop after would write.
        if (int arith = arith_code(op_at(i + 1)); arith >= 0 && stack_operand_load(first.op) >= 0) {
            auto source = static_cast<uint32_t>(stack_operand_load(first.op));
            Opcode store = op_at(i + 2);
            if ((store == Opcode::StoreLocal || store == Opcode::DefineLocal) && op_at(i + 3) == Opcode::Pop) {
                code[i] = run_of(vm_kind::StackArithStore, first.a, source, static_cast<uint32_t>(arith),
                                 base[i + 2].a + 1);
                continue;
            }
            uint8_t kind = source == 0 ? vm_kind::StackLocalArith
                           : source == 1 ? vm_kind::StackConstArith
                                         : vm_kind::StackGlobalArith;
            code[i] = run_of(kind, first.a, source == 3, static_cast<uint32_t>(arith), 0);
            continue;
        }
        if (first.op != Opcode::LoadLocal) continue;
        Opcode second = op_at(i + 1);
        if (second != Opcode::LoadLocal && second != Opcode::LoadConst) continue;
        bool locals_pair = second == Opcode::LoadLocal;
        if (locals_pair && op_at(i + 2) == Opcode::ForNext && op_at(i + 3) == Opcode::StoreLocal &&
            op_at(i + 4) == Opcode::Pop) {
            code[i] = run_of(vm_kind::ForLocals, first.a, base[i + 1].a, base[i + 3].a, base[i + 2].a);
            continue;
        }
        uint32_t b = base[i + 1].a;
        int cmp = compare_code(op_at(i + 2));
        int arith = arith_code(op_at(i + 2));
        if (cmp >= 0 && op_at(i + 3) == Opcode::JumpIfFalse && op_at(i + 4) == Opcode::Pop) {
            uint8_t kind = locals_pair ? vm_kind::LocalsCompareJump : vm_kind::LocalConstCompareJump;
            // A target that pops the test is stepped over with the push.
            uint32_t target = base[i + 3].a, code_word = static_cast<uint32_t>(cmp);
            if (op_at(target) == Opcode::Pop) {
                target += 1;
                code_word |= kTargetPops;
            }
            code[i] = run_of(kind, first.a, b, code_word, target);
        } else if (arith >= 0 && op_at(i + 3) == Opcode::StoreLocal && op_at(i + 4) == Opcode::Pop) {
            uint8_t kind = locals_pair ? vm_kind::LocalsArithStore : vm_kind::LocalConstArithStore;
            code[i] = run_of(kind, first.a, b, static_cast<uint32_t>(arith), base[i + 3].a);
        } else if (arith >= 0) {
            // `x = (a op b) op k`: a stored constant run follows.
            bool then_stored = op_at(i + 3) == Opcode::LoadConst && arith_code(op_at(i + 4)) >= 0 &&
                               (op_at(i + 5) == Opcode::StoreLocal || op_at(i + 5) == Opcode::DefineLocal) &&
                               op_at(i + 6) == Opcode::Pop;
            if (then_stored) {
                code[i] = run_of(vm_kind::LocalsArithThen, first.a, b, static_cast<uint32_t>(arith), !locals_pair);
            } else {
                code[i] = run_of(locals_pair ? vm_kind::LocalsArith : vm_kind::LocalConstArith, first.a, b,
                                 static_cast<uint32_t>(arith), 0);
            }
        }
    }
    return code;
}

// The value of a global whose name is known to mean one, or null.
[[gnu::always_inline]] inline const Value* cached_global_value(const Vm& vm, uint32_t name) {
    const GlobalSlot* slot = cached_global(vm, name);
    return slot ? slot->value : nullptr;
}

// The global a StackGlobalArith reads, where its load would find it
// without a lookup; null sends the load its own way.
[[gnu::always_inline]] inline const Value* global_arith_operand(const Vm& vm, uint32_t name, bool load_var) {
    if (load_var && (vm.debug_vm || !name_means_global(vm, name))) return nullptr;
    return cached_global_value(vm, name);
}

// A StackArithStore's right operand by its source code, or null.
[[gnu::always_inline]] inline const Value* stack_arith_operand(const Vm& vm, const Instruction& run) {
    switch (run.b) {
        case 0: return &vm.locals[run.a];
        case 1: return &vm.chunk->constants[run.a];
        default: return global_arith_operand(vm, run.a, run.b == 3);
    }
}

// Equality that needs neither a walk nor an operator method: numbers,
// texts, Bools, and anything beside null (which equals only null). A
// struct on the left may define its own.
inline bool quick_equality(const Value& left, const Value& right, bool* equal) {
    ValueTag l = left.tag(), r = right.tag();
    if (l == ValueTag::Struct) return false;
    if (l == ValueTag::Null || r == ValueTag::Null) {
        *equal = l == r;
        return true;
    }
    if (l == ValueTag::Float || r == ValueTag::Float) {
        bool numbers = (l == ValueTag::Float || l == ValueTag::Int) && (r == ValueTag::Float || r == ValueTag::Int);
        if (!numbers) return false;
        double x = l == ValueTag::Int ? static_cast<double>(left.as_int()) : left.as_float();
        double y = r == ValueTag::Int ? static_cast<double>(right.as_int()) : right.as_float();
        *equal = numbers_equal(x, y);
        return true;
    }
    if (l != r) {
        // A Bool or an Int equals no other kind (a Float beside an Int was
        // taken above), so `value == true` needs no walk.
        if (l != ValueTag::Bool && l != ValueTag::Int && r != ValueTag::Bool && r != ValueTag::Int) return false;
        *equal = false;
        return true;
    }
    if (l == ValueTag::Str) {
        *equal = left.object() == right.object() || left.text() == right.text();
        return true;
    }
    if (l != ValueTag::Int && l != ValueTag::Bool) return false;
    *equal = l == ValueTag::Int ? left.as_int() == right.as_int() : left.as_bool() == right.as_bool();
    return true;
}

// quick_equality, and a struct beside null, a Bool or an Int when its type
// has no operator method for the comparison.
inline bool local_equality(Vm& vm, const Value& left, const Value& right, bool negate, bool* equal) {
    if (quick_equality(left, right, equal)) return true;
    bool scalar = right.is(ValueTag::Null) || right.is(ValueTag::Bool) || right.is(ValueTag::Int);
    if (!scalar || !equality_needs_no_method(vm, left, negate)) return false;
    *equal = false;  // left is a struct
    return true;
}

// Both operands numbers, as doubles for a mixed or Float pair (an Int
// pair is compared exactly before this).
inline bool number_pair(const Value& left, const Value& right, double* x, double* y) {
    auto number = [](const Value& v, double* out) {
        if (v.is(ValueTag::Float)) {
            *out = v.as_float();
            return true;
        }
        if (!v.is(ValueTag::Int)) return false;
        *out = static_cast<double>(v.as_int());
        return true;
    };
    return number(left, x) && number(right, y);
}

// A compare run's test of two values as the compare itself decides it:
// numbers, and equalities that need no walk; false for the rest.
[[gnu::always_inline]] inline bool stack_compare(Vm& vm, uint32_t code, const Value& x, const Value& y, bool* holds) {
    uint32_t cmp = code & kCompareCodeMask;
    if (x.is(ValueTag::Int) && y.is(ValueTag::Int)) {
        *holds = int_compare(code, x.as_int(), y.as_int());
        return true;
    }
    if (double l, r; cmp < 4 && number_pair(x, y, &l, &r)) {
        *holds = cmp == 0 ? l < r : cmp == 1 ? l > r : cmp == 2 ? l <= r : l >= r;
        return true;
    }
    bool equal;
    if (cmp < 4 || !local_equality(vm, x, y, cmp == 5, &equal)) return false;
    *holds = equal == (cmp == 4);
    return true;
}

// + - * and / by code of an Int beside a Float, the Int taken as a double
// as the handlers take it (a zero divisor fails there); out of line, so
// the Float pair stays compact.
[[gnu::noinline]] bool mixed_float_arith(uint32_t code, const Value& x, const Value& y, double* out) {
    double l, r;
    if (x.is(ValueTag::Float) && y.is(ValueTag::Int)) {
        l = x.as_float();
        r = static_cast<double>(y.as_int());
    } else if (x.is(ValueTag::Int) && y.is(ValueTag::Float)) {
        l = static_cast<double>(x.as_int());
        r = y.as_float();
    } else {
        return false;
    }
    return double_arith(code, l, r, out);
}

// + - * and / by code of two numbers of which at least one is a Float, /
// by a divisor other than zero (Mod, code 3, and Int pairs, whose
// overflow must be reported, keep their handlers).
inline bool float_arith(uint32_t code, const Value& x, const Value& y, double* out) {
    if (x.is(ValueTag::Float) && y.is(ValueTag::Float)) [[likely]] {
        return double_arith(code, x.as_float(), y.as_float(), out);
    }
    if (code == 3) return false;
    if (!x.is(ValueTag::Int) && !x.is(ValueTag::Float)) return false;  // texts and the rest
    return mixed_float_arith(code, x, y, out);
}

// `x op g[i]` of two Floats where the element lies: how far the step went
// (3 with the result left on the stack, 5 with it stored into slot d - 1),
// or 0 when it does not hold. Out of line: the loop's other steps keep
// their registers.
[[gnu::noinline]] size_t global_index_float_arith(Vm& vm, const Instruction& ins, const Instruction* base) {
    if (vm.stack.empty()) return 0;
    const Value* y = global_element_or_entry(vm, ins, base);
    if (!y) return 0;
    Value& l = vm.stack.back();
    double f;
    if (!l.is(ValueTag::Float) || !y->is(ValueTag::Float) || !float_arith(ins.c, l, *y, &f)) return 0;
    if (!ins.d) {
        l = Value::from_float(f);
        return 3;
    }
    vm.stack.pop_back();
    vm.locals[ins.d - 1] = Value::from_float(f);
    vm.locals_init[ins.d - 1] = 1;
    return 5;
}

// A kernel site's step on the arguments atop the stack, as its kernel
// would answer them; false for any other arguments.
[[gnu::always_inline]] inline bool kernel_step(Vm& vm, const KernelSite& site, uint32_t argc) {
    // A kernel site is only made for a call with arguments, which the
    // caller has checked are on the stack.
    Value* top = &vm.stack.back();
    switch (site.step) {
        case KernelSite::Step::IntToFloat:
            if (argc != 1 || !top->is(ValueTag::Int)) return false;
            *top = Value::from_float(static_cast<double>(top->as_int()));
            break;
        case KernelSite::Step::OneFloat:
            if (argc != 1 || !top->is(ValueTag::Float) || top->as_float() < site.lowest) return false;
            *top = Value::from_float(site.one(top->as_float()));
            break;
        case KernelSite::Step::TwoFloats:
            if (argc != 2 || !top[-1].is(ValueTag::Float) || !top->is(ValueTag::Float)) return false;
            top[-1] = Value::from_float(site.two(top[-1].as_float(), top->as_float()));
            vm.stack.pop_back();
            break;
        case KernelSite::Step::TwoInts: {
            if (argc != 2 || !top[-1].is(ValueTag::Int) || !top->is(ValueTag::Int)) return false;
            int64_t out;
            if (!two_ints_step(site.bits, top[-1].as_int(), top->as_int(), &out)) return false;
            top[-1] = Value::from_int(out);
            vm.stack.pop_back();
            break;
        }
        default: return false;
    }
    add_runtime_counter(RuntimeCounter::VmCallOpcodes);
    return true;
}

// Tested in the order of their counts in loops, + first: a table jump
// costs the common + more than the tests do.
inline bool int_arith(uint32_t code, int64_t x, int64_t y, int64_t* out) {
    if (code == 0) return __builtin_add_overflow(x, y, out);
    if (code == 1) return __builtin_sub_overflow(x, y, out);
    if (code == 2) return __builtin_mul_overflow(x, y, out);
    if (code == kDivCode) return checked_div(x, y, out);
    return checked_mod(x, y, out);
}

// int_arith by a divisor proved neither 0 nor -1: only + - * can fail.
// A stored constant run's step is most often `/ 2` or `% n`: those first.
inline bool proved_int_arith(uint32_t code, int64_t x, int64_t y, int64_t* out) {
    if (code >= kDivCode - 1) {  // Mod is code 3
        *out = code == kDivCode ? x / y : x % y;
        return false;
    }
    if (code == 0) return __builtin_add_overflow(x, y, out);
    if (code == 1) return __builtin_sub_overflow(x, y, out);
    return __builtin_mul_overflow(x, y, out);
}

// A LocalsArithThenShift's stored value, or false for LocalsArithThen to
// take the pair as it would.
[[gnu::always_inline]] inline bool arith_then_power(const Instruction& ins, const Instruction& then, const Value* locals,
                                                    const Value* constants, int64_t* stored) {
    const Value& x = locals[ins.a];
    const Value& y = ins.d ? constants[ins.b] : locals[ins.b];
    int64_t out;
    if (!x.is(ValueTag::Int) || !y.is(ValueTag::Int) || int_arith(ins.c, x.as_int(), y.as_int(), &out)) return false;
    int64_t b = constants[then.a].as_int();
    *stored = then.c == kDivCode ? power_quotient(out, b) : power_remainder(out, b);
    return true;
}

// GlobalFieldPairArith at `base`: the result pushed (8 instructions taken
// past the first), the first field pushed when the operands are others
// (3), or 0 when the run must take the instructions. A GlobalFieldUpdate
// writes the result into a field of the same element instead, as the
// GlobalIndexFieldSet after it would (17).
[[gnu::noinline, gnu::flatten]] size_t global_field_pair_arith(Vm& vm, const Instruction& run, const Instruction* base,
                                                               bool stores) {
    if (!run_load_is_global(vm, base[0])) return 0;
    const GlobalSlot* slot = cached_global(vm, run.a);
    const Value* index = run_index(vm, base[1], run.b);
    size_t at = 0;
    if (!slot || !index || !array_position(*slot->value, *index, &at)) return 0;
    const Value& element = slot->value->items()[at];
    if (!element.is(ValueTag::Struct)) return 0;
    const RecordObject& record = element.payload<RecordObject>();
    const Value* x = cached_struct_read(vm, record, vm.chunk->field_caches[run.d], run.c);
    if (!x) return 0;
    const Instruction& second = (&run)[4];
    const Value* y = cached_struct_read(vm, record, vm.chunk->field_caches[second.d], second.c);
    auto op = static_cast<uint32_t>(arith_code(base[8].op));
    Value result;
    int64_t out = 0;
    double f = 0;
    if (y && x->is(ValueTag::Int) && y->is(ValueTag::Int) && !int_arith(op, x->as_int(), y->as_int(), &out)) {
        result = Value::from_int(out);
    } else if (y && !(x->is(ValueTag::Int) && y->is(ValueTag::Int)) && float_arith(op, *x, *y, &f)) {
        result = Value::from_float(f);
    } else {
        vm.stack.push_back(*x);
        return 3;
    }
    if (Binding* binding = stores ? mutable_global_binding(vm, run.a) : nullptr) {
        const Instruction& set = (&run)[9];
        write_record_field(binding->value.mut_items()[at], vm.chunk->field_caches[set.d], vm.chunk->chunk->names[set.c],
                           result);
        return 17;
    }
    vm.stack.push_back(result);
    return 8;
}

// Whether `next`, the run after an Int result, is a StackArithStore of a
// constant: its Int result of `left` is `*out` (none on an overflow, which
// its own handler reports).
[[gnu::always_inline]] inline bool then_stored_const_arith(const Vm& vm, const Instruction& next, int64_t left,
                                                           int64_t* out) {
    if (static_cast<uint8_t>(next.op) != vm_kind::StackArithStore || next.b != 1) return false;
    const Value& k = vm.chunk->constants[next.a];
    return k.is(ValueTag::Int) && !int_arith(next.c, left, k.as_int(), out);
}

// The value a store and its Pop at `next` overwrite, as their own steps
// in the loop would find it: a slot, or a global's binding; else null.
[[gnu::always_inline]] inline Value* struct_store_target(Vm& vm, const Instruction& next) {
    if (static_cast<uint8_t>(next.op) == vm_kind::StoreLocalPop) {
        return &vm.locals[next.a];
    }
    if (next.op != Opcode::StoreVar || (&next)[1].op != Opcode::Pop || vm.debug_vm || !name_means_global(vm, next.a)) {
        return nullptr;
    }
    Binding* binding = mutable_global_binding(vm, next.a);
    return binding ? &binding->value : nullptr;
}

// The arithmetic of a fused run stored into slot d: Ints (Floats for
// + - * and /) only; false leaves the run to its plain instructions.
[[gnu::always_inline]] inline bool arith_into_slot(Vm& vm, const Value* x, const Value& y, const Instruction& run) {
    int64_t out;
    if (x->is(ValueTag::Int) && y.is(ValueTag::Int) && !int_arith(run.c, x->as_int(), y.as_int(), &out)) {
        vm.locals[run.d] = Value::from_int(out);
    } else if (double f; float_arith(run.c, *x, y, &f)) {
        vm.locals[run.d] = Value::from_float(f);
    } else {
        return false;
    }
    vm.locals_init[run.d] = 1;
    return true;
}

}  // namespace

ChunkRuntime* Vm::make_runtime_for(const ChunkRef& chunk) {
    auto& cached = runtime_cache[runtime_cache_slot(chunk.get())];
    auto found = chunk_runtimes.find(chunk.get());
    if (found != chunk_runtimes.end()) {
        cached = {chunk.get(), found->second.get()};
        return found->second.get();
    }
    auto runtime = std::make_unique<ChunkRuntime>();
    runtime->chunk = chunk;
    const BytecodeChunk& c = *chunk;
    runtime->constants.reserve(c.constants.size());
    runtime->constant_errors.resize(c.constants.size());
    for (size_t i = 0; i < c.constants.size(); ++i) {
        auto value = constant_to_value(c.constants[i]);
        if (value) {
            runtime->constants.push_back(std::move(*value));
        } else {
            runtime->constants.push_back(Value::null());
            runtime->constant_errors[i] = std::move(value).error();
        }
    }
    runtime->local_count = c.local_count;
    if (c.name) runtime->call_name = c.name->c_str();
    runtime->native_values.resize(c.names.size());
    runtime->global_slots.resize(c.names.size());
    runtime->names_captured.resize(c.names.size());
    for (size_t i = 0; i < c.names.size(); ++i) {
        for (const std::string& upvalue : c.upvalues) {
            if (upvalue == c.names[i]->text) runtime->names_captured[i] = 1;
        }
    }
    runtime->params_by_name = false;
    runtime->param_slots.reserve(c.params.size());
    for (const std::string& param : c.params) {
        size_t slot = std::string::npos;
        for (size_t j = 0; j < c.local_names.size() && j < c.local_count; ++j) {
            if (c.local_names[j] == param) {
                slot = j;
                break;
            }
        }
        runtime->param_slots.push_back(slot);
        if (slot == std::string::npos || chunk_mentions_name(c, param)) runtime->params_by_name = true;
    }
    // A method whose first parameter is `self` binds like a plain function:
    // the receiver is its first argument.
    bool method = c.name && c.name->find('.') != std::string::npos;
    runtime->scope_view = !c.name ? ScopeView::Blocks : method ? ScopeView::Caller : ScopeView::Globals;
    runtime->slot_epoch = runtime->scope_view == ScopeView::Globals ? Environment::kGlobalEpoch : Environment::kWholeEpoch;
    bool receiver_bound = method && !(!c.params.empty() && c.params.front() == "self");
    if (!c.is_async && !receiver_bound && !runtime->params_by_name) {
        (c.is_generator ? runtime->generator_arity : runtime->plain_arity) = runtime->param_slots.size();
    }
    if (c.lexical_self) {
        for (const StrRef& text : c.names) {
            if (text->text == *c.lexical_self) runtime->self_name = text;
        }
        if (!runtime->self_name) runtime->self_name = make_text(*c.lexical_self);
    }
    bool params_in_order = true;
    for (size_t i = 0; i < runtime->param_slots.size(); ++i) params_in_order &= runtime->param_slots[i] == i;
    // Measurements start before any run, so a companion made during one
    // sees them already on.
    if (params_in_order && !runtime->self_name && !debug_vm && !runtime_measurements_active()) {
        runtime->entry_arity = runtime->plain_arity;
    }
    runtime->base_code = loop_code(c, *runtime);
    runtime->code = fused_code(runtime->base_code);
    runtime->end_at = runtime->code.size() - 1;
    // Compiled code reads the loops and calls as written: these stay VM-only.
    if (!(jit_enabled || jit) && !debug_vm) {
        mark_range_loops(c, runtime->code);
        mark_dict_loops(c, runtime->code);
        mark_range_steps(c, runtime->code);
        mark_moved_arguments(c, runtime->code);
    }
    // A run without the JIT never watches calls: the dispatcher then tests
    // one byte.
    if (jit_enabled || jit) ask_jit_at_loops(runtime->code);
    if (c.is_generator) mark_relay_yields(*runtime);
    if (!(jit_enabled || jit)) runtime->jit_call_tier = JitCallTier::Vm;
    add_data_sites(c, *runtime);
    if (!(jit_enabled || jit) && !debug_vm) mark_dying_locals(c, runtime->code);
    mark_local_runs(*runtime);
    if (!debug_vm) mark_condition_runs(*runtime);
    if (!debug_vm) mark_slot_builtins(c, *runtime);
    if (!(jit_enabled || jit) && !debug_vm) mark_deferred_push_loads(c, *runtime);
    if (!debug_vm) mark_kernel_arg_runs(*runtime);
    if (!(jit_enabled || jit) && !debug_vm) mark_unpack_runs(*runtime);
    // Before the pairs, which would take the first argument's load.
    if (!(jit_enabled || jit) && !debug_vm) mark_slot_args_calls(*runtime);
    // A slot's return is fused only where no JIT or trace reads the code.
    mark_load_pairs(*runtime, !(jit_enabled || jit) && !debug_vm);
    mark_global_field_runs(*runtime);
    refuse_runs_past_slots(*runtime);
    if (!(jit_enabled || jit) && !debug_vm) mark_global_element_arith(*runtime);
    if (!(jit_enabled || jit) && !debug_vm) mark_compare_jumps(*runtime);
    if (!(jit_enabled || jit) && !debug_vm) mark_element_compare_copies(*runtime);
    mark_int_then_runs(*runtime);
    if (!(jit_enabled || jit) && !debug_vm) mark_numeric_runs(c, *runtime);
    if (!(jit_enabled || jit) && !debug_vm) runtime->trivial_body = trivial_body_of(*runtime);
    // Last: the passes above read these steps as arithmetic runs.
    if (!(jit_enabled || jit) && !debug_vm) mark_int_steps(*runtime);
    ChunkRuntime* raw = runtime.get();
    chunk_runtimes.emplace(chunk.get(), std::move(runtime));
    cached = {chunk.get(), raw};
    return raw;
}

StrRef Vm::int_key_string(int64_t key) {
    auto found = int_key_strings.find(key);
    if (found != int_key_strings.end()) return found->second;
    StrRef text = make_text(std::to_string(key));
    int_key_strings.emplace(key, text);
    return text;
}

// A run from the top owns the slots below every call: its own names'.
void Vm::open_top_locals(size_t count) {
    if (top_locals == 0 && count == 0) return;
    local_slots.clear();
    top_locals = count;
    local_slots.grow(count);
    refresh_locals();
}

// The chunk installed unless the run continues in place, then the run.
VmResult Vm::execute(ChunkRef argument) {
    if (resume_in_place) {
        resume_in_place = false;
    } else {
        install_chunk(runtime_for(argument));
        ip = 0;
        stack.clear();
        if (frames.empty()) open_top_locals(chunk->local_count);
    }
    Flow flow = run_installed();
    if (flow == Flow::Fail) return fail(std::move(run_error));
    return std::move(run_result);
}

// Entry and exit of a run: measurements, the hash-map profile and the
// outer run's bases put back.
Flow Vm::run_installed() {
    auto start = phase_start_if_measuring();
    if (start) add_runtime_counter(RuntimeCounter::VmEntries);
    OuterRun outer = begin_own_run();
    // Only a run from the top has a script tier to ask (a generator's
    // step, say, goes on in its frame).
    Flow flow = ip == 0 && jit_enabled && frames.empty() ? execute_with_jit() : run_loop();
    end_own_run(outer);
    if (profile_hashmaps) write_hashmap_profile();
    if (start) add_runtime_counter(RuntimeCounter::VmInclusiveWallNs, elapsed_ns_since(*start));
    return flow;
}

// A run from the top: the script tier first, then the loop; the loop
// tier's decision for the execution is kept for nested runs.
Flow Vm::execute_with_jit() {
    bool saved_blocked = jit_state().loops_blocked;
    std::optional<Flow> scripted = jit_script_tier();
    Flow flow = scripted && *scripted != Flow::Next ? *scripted : run_loop();
    jit_state().loops_blocked = saved_blocked;
    return flow;
}

// Fetch, advance, dispatch: a computed goto over the chunk's loop code.
// The common kinds run here with their checks inlined; the rest, and every
// case an inline path does not cover, go to their handler with `ip`
// synchronised, after which the chunk and position are loaded again (a
// handler may have called, returned, thrown or jumped). Cancellation is
// checked on entry, at calls and at backward jumps, which bounds every loop.
[[gnu::flatten]] Flow Vm::dispatch() {
    static const void* const dispatch[] = {
        &&k_LoadConst,
        &&k_LoadVar,
        &&k_LoadCapture,
        &&k_StoreCapture,
        &&k_LoadLocal,
        &&k_LoadGlobal,
        &&k_StoreVar,
        &&k_StoreLocal,
        &&k_DefineLocal,
        &&k_StoreGlobal,
        &&k_DefineGlobal,
        &&k_EnsureMutableGlobalForMutation,
        &&k_Pop,
        &&k_Dup,
        &&k_Add,
        &&k_AddInPlace,
        &&k_AppendConstStringInPlace,
        &&k_AppendConstCharInPlace,
        &&k_AppendConstCharUntilLocalInPlace,
        &&k_SumIntMapUntilLocalInPlace,
        &&k_FillIntMapWithDoubleUntilLocalInPlace,
        &&k_Sub,
        &&k_Mul,
        &&k_Div,
        &&k_Mod,
        &&k_Negate,
        &&k_Equal,
        &&k_NotEqual,
        &&k_LessThan,
        &&k_GreaterThan,
        &&k_LessEqual,
        &&k_GreaterEqual,
        &&k_Not,
        &&k_And,
        &&k_Or,
        &&k_Jump,
        &&k_JumpIfFalse,
        &&k_ForNext,
        &&k_JumpIfTrue,
        &&k_JumpBack,
        &&k_Call,
        &&k_Return,
        &&k_ReturnNone,
        &&k_MakeClosure,
        &&k_MakeArray,
        &&k_MakeArrayFromMarker,
        &&k_PushArrayMarker,
        &&k_MakeDict,
        &&k_MakeDictFromMarker,
        &&k_MakeDictWithKeys,
        &&k_IndexGet,
        &&k_IndexSet,
        &&k_FieldGet,
        &&k_FieldSet,
        &&k_IndexGetInPlace,
        &&k_IndexSetInPlace,
        &&k_SpreadArray,
        &&k_SpreadArgs,
        &&k_SpreadDict,
        &&k_MatchPattern,
        &&k_MatchCasePattern,
        &&k_BeginCase,
        &&k_EndCase,
        &&k_MakeOk,
        &&k_MakeErr,
        &&k_MakeSome,
        &&k_MakeNone,
        &&k_TryUnwrap,
        &&k_MakeStruct,
        &&k_PushScope,
        &&k_PopScope,
        &&k_MakeIterator,
        &&k_IteratorNext,
        &&k_IteratorHasNext,
        &&k_Yield,
        &&k_ResumeGenerator,
        &&k_MakeGenerator,
        &&k_SpawnDetached,
        &&k_Await,
        &&k_MakePromise,
        &&k_MarkAsync,
        &&k_BeginTry,
        &&k_EndTry,
        &&k_Throw,
        &&k_BeginCatch,
        &&k_EndCatch,
        &&k_CallNative,
        &&k_CaptureUpvalue,
        &&k_LoadUpvalue,
        &&k_StoreUpvalue,
        &&k_CloseUpvalues,
        &&k_MakeChannel,
        &&k_ChannelSend,
        &&k_ChannelRecv,
        &&k_DebugStack,
        &&k_DebugPrint,
        &&k_Nop,
        &&k_End, &&k_LoadConstChecked, &&k_StoreLocalChecked, &&k_Unknown,
        &&k_StoreLocalPop, &&k_LocalsCompareJump, &&k_LocalConstCompareJump, &&k_LocalConstArithStore,
        &&k_LocalsArith, &&k_LocalConstArith, &&k_ForLocals, &&k_GlobalCall,
        &&k_LocalField, &&k_LocalIndexField, &&k_LocalIndexFieldSet, &&k_LocalFieldSet,
        &&k_GlobalElementFieldSet, &&k_GlobalIndexField, &&k_GlobalIndexGet, &&k_GlobalIndexSet,
        &&k_GlobalIndexFieldSet, &&k_JitJumpBack, &&k_LocalsArithStore, &&k_JumpIfFalsePop, &&k_ArithStorePop,
        &&k_StackLocalArith, &&k_StackConstArith, &&k_ForRangeCall, &&k_LoadLocalMove, &&k_LocalIndexGet,
        &&k_LocalIndexSetPop, &&k_StackCompareJump, &&k_LocalCopyPop, &&k_CompareAndJump,
        &&k_SlotToElement, &&k_SlotPush, &&k_SlotTake, &&k_SlotLen, &&k_SlotPushTop, &&k_SlotCharAt,
        &&k_GlobalMethod, &&k_LocalFieldRead, &&k_KernelCall, &&k_LocalElementCompareJump, &&k_ElementToElement,
        &&k_LocalOffsetIndexGet, &&k_PushLocalPair, &&k_PushLocalConst, &&k_ForRangeStep, &&k_StackGlobalArith,
        &&k_SlotPushEntry, &&k_LocalsArithThen, &&k_StackArithStore, &&k_ShortCircuitTest, &&k_CompareTest,
        &&k_ForDictCall, &&k_KernelStepCall, &&k_SlotReplace, &&k_TextBetween, &&k_LoadLocalChecked,
        &&k_IndexGetInPlaceChecked, &&k_DefineLocalChecked, &&k_ForArrayCall, &&k_JumpToCompare,
        &&k_LocalsArithThenInt, &&k_JumpAhead,
        &&k_GlobalFieldCompareJump, &&k_GlobalFieldPairArith, &&k_GlobalFieldUpdate,
        &&k_LocalNullCompareJump,
        &&k_HeldFunctionCall,
        &&k_KernelArgsCall, &&k_KernelNestedCall,
        &&k_UnpackIntoSlots,
        &&k_GlobalIndexArith,
        &&k_ReturnLocal,
        &&k_ConstToSlot,
        &&k_SlotArgsCall,
        &&k_SlotCompareJoin,
        &&k_ElementCompareCopy,
        &&k_SlotPushElement,
        &&k_NumericRun,
        &&k_IntStep,
        &&k_IntStepInto,
        &&k_LocalsArithThenShift
    };
    // One label per kind, in kind order: a kind without one would jump to null.
    static_assert(std::size(dispatch) == vm_kind::Count);
    const std::atomic<bool>* cancel = interp.cancel_flag ? interp.cancel_flag.get() : nullptr;
    const Instruction* code = nullptr;
    const Instruction* pc = nullptr;
    const Instruction* ins = nullptr;
    size_t end_at = 0;  // position of the end marker
    const GlobalSlot* receiver_slot = nullptr;  // a global method call's receiver, read once
    bool receiver_pushed = true;  // whether that receiver's first load is on the stack yet
    const Value* compare_x = nullptr;  // a slot compare's operands
    const Value* compare_y = nullptr;
    const Value* global_operand = nullptr;      // a global arithmetic run's operand
    bool frame_globals = false;                 // the frame's names all mean globals

#define VM_RELOAD() (code = chunk->code.data(), end_at = chunk->end_at, pc = code + (ip < end_at ? ip : end_at))
// After a plain frame's entry, which starts its chunk at the top.
#define VM_ENTERED() (code = chunk->code.data(), end_at = chunk->end_at, pc = code)
#define VM_JUMP(target) (pc = code + ((target) < end_at ? (target) : end_at))
#define VM_SYNC() (ip = static_cast<size_t>(pc - code))
#define VM_NEXT()                                                \
    do {                                                         \
        ins = pc++;                                              \
        goto* dispatch[static_cast<uint8_t>(ins->op)];           \
    } while (0)
#define VM_SLOW(handler)                                         \
    do {                                                         \
        VM_SYNC();                                               \
        Flow flow_ = handler(*this, *ins);                       \
        if (flow_ != Flow::Next) return flow_;                   \
        VM_RELOAD();                                             \
        VM_NEXT();                                               \
    } while (0)
#define VM_CHECK_CANCEL()                                        \
    do {                                                         \
        if (cancel && cancel->load(std::memory_order_relaxed)) { \
            VM_SYNC();                                           \
            return abort_with("Task was cancelled");             \
        }                                                        \
    } while (0)
// Int pairs (and Float pairs for + - *) in place on the stack; overflow
// and every other pair take the handler.
#define VM_ARITH_BEGIN()                                                    \
    {                                                                       \
        size_t n_ = stack.size();                                           \
        if (n_ >= 2) {                                                      \
            Value* top_ = &stack.back();                                    \
            Value& l_ = top_[-1];                                           \
            const Value& r_ = *top_;                                        \
            if (l_.is(ValueTag::Int) && r_.is(ValueTag::Int)) {             \
                int64_t out_;
#define VM_ARITH_INT(checked_op)                                            \
                if (!checked_op(l_.as_int(), r_.as_int(), &out_)) {         \
                    l_ = Value::from_int(out_);                             \
                    stack.pop_back();                                       \
                    VM_NEXT();                                              \
                }                                                           \
            }
#define VM_ARITH_FLOAT(op)                                                  \
            else if (l_.is(ValueTag::Float) && r_.is(ValueTag::Float)) {    \
                double f_ = l_.as_float() op r_.as_float();                 \
                l_ = Value::from_float(f_);                                 \
                stack.pop_back();                                           \
                VM_NEXT();                                                  \
            }
// An Int beside a Float: as the Float pair, the Int taken as a double
// (tested here first, so a struct's operator pays no call).
#define VM_ARITH_MIXED(code)                                                \
            else if (double f_; (l_.is(ValueTag::Int) ? r_.is(ValueTag::Float) \
                                                      : l_.is(ValueTag::Float) && r_.is(ValueTag::Int)) && \
                                mixed_float_arith(code, l_, r_, &f_)) {    \
                l_ = Value::from_float(f_);                                 \
                stack.pop_back();                                           \
                VM_NEXT();                                                  \
            }
#define VM_ARITH_END(handler, op)                                           \
        }                                                                   \
    }                                                                       \
    VM_OPERATOR_METHOD(op);                                                 \
    VM_SLOW(handler);
// A struct's operator method runs as a call of this loop, not in a nested
// run of it: the handler's way costs a second loop per operator.
#define VM_OPERATOR_METHOD(method)                                          \
    do {                                                                    \
        if (size_t n_ = stack.size(); n_ >= 2 && stack[n_ - 2].is(ValueTag::Struct)) { \
            VM_SYNC();                                                      \
            if (enter_operator_method(*this, method)) {                     \
                VM_RELOAD();                                                \
                VM_NEXT();                                                  \
            }                                                               \
        }                                                                   \
    } while (0)
#define VM_UNARY_OPERATOR_METHOD(op)                                        \
    do {                                                                    \
        if (!stack.empty() && stack.back().is(ValueTag::Struct)) {          \
            VM_SYNC();                                                      \
            if (enter_unary_operator_method(*this, op)) {                   \
                VM_RELOAD();                                                \
                VM_NEXT();                                                  \
            }                                                               \
        }                                                                   \
    } while (0)
#define VM_COMPARE(op, handler, compare)                                    \
    do {                                                                    \
        size_t n_ = stack.size();                                           \
        if (n_ >= 2 && stack[n_ - 2].is(ValueTag::Int) && stack[n_ - 1].is(ValueTag::Int)) { \
            bool out_ = stack[n_ - 2].as_int() op stack[n_ - 1].as_int();   \
            stack.pop_back();                                               \
            stack.back() = Value::from_bool(out_);                          \
            VM_NEXT();                                                      \
        }                                                                   \
        if (double x_, y_; n_ >= 2 && number_pair(stack[n_ - 2], stack[n_ - 1], &x_, &y_)) { \
            bool out_ = x_ op y_;                                           \
            stack.pop_back();                                               \
            stack.back() = Value::from_bool(out_);                          \
            VM_NEXT();                                                      \
        }                                                                   \
        VM_OPERATOR_METHOD(compare);                                        \
        VM_SLOW(handler);                                                   \
    } while (0)

// With the JIT on, a call just entered whose callee the function tier
// still watches goes to the tier (the callee's frame is the current one).
// The callee's tier comes first: without the JIT every chunk is Vm, and
// with it most hot callees are soon, so either run pays one test.
#define VM_JIT_ENTERED()                                                   \
    do {                                                                   \
        if (chunk->jit_call_tier != JitCallTier::Vm && jit_enabled) VM_SLOW(op_call_jit_pushed); \
    } while (0)
// A run whose values do not suit it: its first instruction runs alone.
#define VM_RUN_FALLBACK()                                        \
    do {                                                         \
        ins = chunk->base_code.data() + (ins - code);            \
        goto* dispatch[static_cast<uint8_t>(ins->op)];           \
    } while (0)

    if (cancel && cancel->load(std::memory_order_relaxed) && !std::exchange(past_cancel_check, false)) {
        return abort_with("Task was cancelled");
    }
    VM_RELOAD();
    VM_NEXT();

k_StoreLocalPop:
    if (!stack.empty()) {
        locals[ins->a] = std::move(stack.back());
        locals_init[ins->a] = 1;
        stack.pop_back();
        ++pc;
        VM_NEXT();
    }
    VM_RUN_FALLBACK();
// Each kind finds its second operand itself: no test of the kind between.
k_LocalsCompareJump:
    compare_x = &locals[ins->a];
    compare_y = &locals[ins->b];
    goto compare_slot_jump;
k_LocalConstCompareJump:
    compare_x = &locals[ins->a];
    compare_y = &chunk->constants[ins->b];
compare_slot_jump: {
    const Value* x = compare_x;
    const Value* y = compare_y;
    if (x->is(ValueTag::Int) && y->is(ValueTag::Int)) {
        if (int_compare(ins->c, x->as_int(), y->as_int())) {
            pc += 4;
        } else {
            if (!(ins->c & kTargetPops)) stack.push_back(Value::from_bool(false));
            VM_JUMP(ins->d);
        }
        VM_NEXT();
    }
    // Floats and mixed numbers, decided as the stack's compare run would.
    uint32_t cmp = ins->c & kCompareCodeMask;
    if (double l, r; cmp < 4 && number_pair(*x, *y, &l, &r)) {
        if (cmp == 0 ? l < r : cmp == 1 ? l > r : cmp == 2 ? l <= r : l >= r) {
            pc += 4;
        } else {
            if (!(ins->c & kTargetPops)) stack.push_back(Value::from_bool(false));
            VM_JUMP(ins->d);
        }
        VM_NEXT();
    }
    // `node != null` and other equalities that need no walk: the operands
    // are read where they lie, so a struct is never copied to be compared.
    if (bool equal; cmp >= 4 && local_equality(*this, *x, *y, cmp == 5, &equal)) {
        if (equal == (cmp == 4)) {
            pc += 4;
        } else {
            if (!(ins->c & kTargetPops)) stack.push_back(Value::from_bool(false));
            VM_JUMP(ins->d);
        }
        VM_NEXT();
    }
    VM_RUN_FALLBACK();
}
// Null equals only null; a struct may define the operator.
k_LocalNullCompareJump: {
    const Value& x = locals[ins->a];
    bool negate = (ins->c & kCompareCodeMask) == 5;
    if (x.is(ValueTag::Struct) && !equality_needs_no_method(*this, x, negate)) VM_RUN_FALLBACK();
    if (x.is(ValueTag::Null) != negate) {
        pc += 4;
    } else {
        if (!(ins->c & kTargetPops)) stack.push_back(Value::from_bool(false));
        VM_JUMP(ins->d);
    }
    VM_NEXT();
}
// A counted loop's back edge: the position steps, and the head's test
// and item store follow at once, as the head would do them after the
// JumpBack (an Array walked or an Int bound); anything else steps as
// written.
k_ForRangeStep: {
    const Instruction* head = code + pc[4].a;
    uint32_t position = ins->a, over = head->a, item = head->c;
    if (static_cast<uint8_t>(head->op) == vm_kind::ForLocals && locals[position].is(ValueTag::Int) &&
        locals[position].as_int() != INT64_MAX) {
        int64_t at = locals[position].as_int() + 1;
        if (locals[over].is(ValueTag::Int)) {
            VM_CHECK_CANCEL();
            locals[position] = Value::from_int(at);
            locals_init[position] = 1;
            if (at >= locals[over].as_int()) {
                VM_JUMP(head->d);
            } else {
                locals[item] = Value::from_int(at);
                locals_init[item] = 1;
                pc = head + 5;
            }
            VM_NEXT();
        }
        if (locals[over].is(ValueTag::Array) && at > 0) {
            VM_CHECK_CANCEL();
            locals[position] = Value::from_int(at);
            locals_init[position] = 1;
            const std::vector<Value>& items = locals[over].items();
            if (static_cast<uint64_t>(at) >= items.size()) {
                VM_JUMP(head->d);
            } else {
                locals[item] = items[at];
                locals_init[item] = 1;
                pc = head + 5;
            }
            VM_NEXT();
        }
        // A generator's next step follows at once, as the head would take
        // it after the JumpBack.
        if (locals[over].is(ValueTag::BytecodeGenerator)) {
            VM_CHECK_CANCEL();
            locals[position] = Value::from_int(at);
            locals_init[position] = 1;
            ins = head;
            pc = head + 1;
            goto for_locals_generator;
        }
        // A loop over another iterable: the site steps as written from now on.
        chunk->code[ins - code].op = static_cast<Opcode>(vm_kind::LocalConstArithStore);
    }
}
    goto k_LocalConstArithStore;
k_LocalConstArithStore:
    if (arith_into_slot(*this, &locals[ins->a], chunk->constants[ins->b], *ins)) {
        pc += 4;
        VM_NEXT();
    }
    VM_RUN_FALLBACK();
// An Int slot stepped by the run's own word: no constant read, and the
// old value, an Int, lets nothing go; into another slot, one that holds
// no object. Anything else steps as the arithmetic run would.
k_IntStep: {
    Value& slot = locals[ins->a];
    int64_t out;
    if (slot.is(ValueTag::Int) && !__builtin_add_overflow(slot.as_int(), int_step_of(*ins), &out)) {
        new (&slot) Value(Value::from_int(out));
        locals_init[ins->a] = 1;
        pc += 4;
        VM_NEXT();
    }
    goto int_step_slowly;
}
k_IntStepInto: {
    const Value& from = locals[ins->a];
    Value& into = locals[ins->b];
    int64_t out;
    if (from.is(ValueTag::Int) && !into.has_object() &&
        !__builtin_add_overflow(from.as_int(), int_step_of(*ins), &out)) {
        new (&into) Value(Value::from_int(out));  // over a value that holds nothing
        locals_init[ins->b] = 1;
        pc += 4;
        VM_NEXT();
    }
}
int_step_slowly:
    if (Instruction run = arith_store_of(*chunk, *ins);
        arith_into_slot(*this, &locals[ins->a], chunk->constants[run.b], run)) {
        pc += 4;
        VM_NEXT();
    }
    VM_RUN_FALLBACK();
k_ArithStorePop: {
    size_t n = stack.size();
    if (n >= 2) {
        const Value* top = &stack.back();
        const Value& l = top[-1];
        const Value& r = *top;
        int64_t out;
        Value result;
        if (l.is(ValueTag::Int) && r.is(ValueTag::Int) && !int_arith(ins->c, l.as_int(), r.as_int(), &out)) {
            result = Value::from_int(out);
        } else if (double f; float_arith(ins->c, l, r, &f)) {
            result = Value::from_float(f);
        } else {
            VM_RUN_FALLBACK();
        }
        // Both operands were numbers, popped before the slot is written so
        // the compiler still knows it: nothing to release.
        stack.pop_back();
        stack.pop_back();
        locals[ins->d] = result;
        locals_init[ins->d] = 1;
        pc += 2;
        VM_NEXT();
    }
    VM_RUN_FALLBACK();
}
k_StackLocalArith:
k_StackConstArith: {
    const Value* y = static_cast<uint8_t>(ins->op) == vm_kind::StackLocalArith ? &locals[ins->a]
                                                                                : &chunk->constants[ins->a];
    if (!stack.empty()) {
        Value& l = stack.back();
        int64_t out;
        if (l.is(ValueTag::Int) && y->is(ValueTag::Int) && !int_arith(ins->c, l.as_int(), y->as_int(), &out)) {
            l = Value::from_int(out);
            pc += 1;
            VM_NEXT();
        }
        if (double f; float_arith(ins->c, l, *y, &f)) {
            l = Value::from_float(f);
            pc += 1;
            VM_NEXT();
        }
    }
    VM_RUN_FALLBACK();
}
// A global as a LoadGlobal (or a LoadVar that can only mean one) finds it.
// A frame that binds no names and has no cells proves every LoadVar name
// a global at once, so the global arithmetic right after reads its slot
// alone (`(s * A + C) % M`), without a dispatch.
k_StackGlobalArith:
    frame_globals = ins->b && !debug_vm && names_mean_globals(*this);
    global_operand = frame_globals || !ins->b ? cached_global_value(*this, ins->a)
                                              : global_arith_operand(*this, ins->a, ins->b);
stack_global_arith_with: {
    const Value* y = global_operand;
    if (y && !stack.empty()) {
        Value& l = stack.back();
        int64_t out;
        if (l.is(ValueTag::Int) && y->is(ValueTag::Int) && !int_arith(ins->c, l.as_int(), y->as_int(), &out)) {
            l = Value::from_int(out);
        } else if (double f; float_arith(ins->c, l, *y, &f)) {
            l = Value::from_float(f);
        } else {
            VM_RUN_FALLBACK();
        }
        pc += 1;
        auto next = static_cast<uint8_t>(pc->op);
        if (next == vm_kind::StackGlobalArith && (frame_globals || !pc->b)) {
            ins = pc++;
            global_operand = cached_global_value(*this, ins->a);
            goto stack_global_arith_with;
        }
        if (next == vm_kind::StackArithStore && (pc->b == 2 || (pc->b == 3 && frame_globals))) {
            ins = pc++;
            global_operand = cached_global_value(*this, ins->a);
            goto stack_arith_store_with;
        }
        VM_NEXT();
    }
    VM_RUN_FALLBACK();
}
// The left operand is popped and the result stored (a number replaces a
// number: the pop releases nothing).
k_StackArithStore:
    global_operand = stack_arith_operand(*this, *ins);
stack_arith_store_with: {
    const Value* y = global_operand;
    if (y && !stack.empty()) {
        const Value& l = stack.back();
        int64_t out;
        double f;
        Value result;
        if (l.is(ValueTag::Int) && y->is(ValueTag::Int) && !int_arith(ins->c, l.as_int(), y->as_int(), &out)) {
            result = Value::from_int(out);
        } else if (float_arith(ins->c, l, *y, &f)) {
            result = Value::from_float(f);
        } else {
            VM_RUN_FALLBACK();
        }
        stack.pop_back();
        locals[ins->d - 1] = result;
        locals_init[ins->d - 1] = 1;
        pc += 3;
        VM_NEXT();
    }
    VM_RUN_FALLBACK();
}
k_LocalsArithStore:
    if (arith_into_slot(*this, &locals[ins->a], locals[ins->b], *ins)) {
        pc += 4;
        VM_NEXT();
    }
    VM_RUN_FALLBACK();
k_ForLocals: {
    // The array and position slots of a for loop: the item goes straight
    // into the loop variable, or the loop is over.
    if (locals[ins->a].is(ValueTag::Array) &&
        locals[ins->b].is(ValueTag::Int) && locals[ins->b].as_int() >= 0) {
        const std::vector<Value>& items = locals[ins->a].items();
        auto at = static_cast<uint64_t>(locals[ins->b].as_int());
        if (at >= items.size()) {
            VM_JUMP(ins->d);
        } else {
            locals[ins->c] = items[at];
            locals_init[ins->c] = 1;
            pc += 4;
        }
        VM_NEXT();
    }
    // A range loop's bound: the position is the item.
    if (locals[ins->a].is(ValueTag::Int) &&
        locals[ins->b].is(ValueTag::Int)) {
        int64_t at = locals[ins->b].as_int();
        if (at >= locals[ins->a].as_int()) {
            VM_JUMP(ins->d);
        } else {
            locals[ins->c] = Value::from_int(at);
            locals_init[ins->c] = 1;
            pc += 4;
        }
        VM_NEXT();
    }
    // A dictionary held in place (dict_loops.hpp): the key at the position,
    // and the slot let go at the end so later writes need no copy.
    if (locals[ins->a].is(ValueTag::Dict) &&
        locals[ins->b].is(ValueTag::Int) && locals[ins->b].as_int() >= 0) {
        const auto& entries = locals[ins->a].dict().entries();
        auto at = static_cast<uint64_t>(locals[ins->b].as_int());
        if (at >= entries.size()) {
            locals[ins->a] = Value();
            VM_JUMP(ins->d);
        } else {
            locals[ins->c] = Value::from_object(ValueTag::Str, entries[at].key);
            locals_init[ins->c] = 1;
            pc += 4;
        }
        VM_NEXT();
    }
    if (locals[ins->a].is(ValueTag::BytecodeGenerator)) {
    for_locals_generator:
        pc += 2;  // a failure of the body is thrown at the ForNext
        VM_SYNC();
        Flow flow = for_local_generator(*this, ins->a, ins->c, ins->d);
        if (flow != Flow::Next) return flow;
        VM_RELOAD();
        VM_NEXT();
    }
    VM_RUN_FALLBACK();
}
k_LocalsArith:
k_LocalConstArith: {
    const Value* x = &locals[ins->a];
    const Value* y = static_cast<uint8_t>(ins->op) == vm_kind::LocalsArith ? &locals[ins->b] : &chunk->constants[ins->b];
    int64_t out;
    if (x->is(ValueTag::Int) && y->is(ValueTag::Int) && !int_arith(ins->c, x->as_int(), y->as_int(), &out)) {
        stack.push_back(Value::from_int(out));
        pc += 2;
        VM_NEXT();
    }
    if (double f; float_arith(ins->c, *x, *y, &f)) {
        stack.push_back(Value::from_float(f));
        pc += 2;
        VM_NEXT();
    }
    VM_RUN_FALLBACK();
}
// The same, the stored run's constant proved an Int its step takes
// without a failure but an overflow.
k_LocalsArithThenInt: {
    const Value* x = &locals[ins->a];
    const Value* y = ins->d ? &chunk->constants[ins->b] : &locals[ins->b];
    const Instruction& then = pc[2];
    int64_t out, stored;
    if (x->is(ValueTag::Int) && y->is(ValueTag::Int) && !int_arith(ins->c, x->as_int(), y->as_int(), &out) &&
        !proved_int_arith(then.c, out, chunk->constants[then.a].as_int(), &stored)) {
        locals[then.d - 1] = Value::from_int(stored);
        locals_init[then.d - 1] = 1;
        pc += 6;
        VM_NEXT();
    }
}
    goto k_LocalsArithThen;
// The same, the stored run's constant proved a power of two.
k_LocalsArithThenShift:
    if (int64_t stored; arith_then_power(*ins, pc[2], locals, chunk->constants.data(), &stored)) {
        locals[pc[2].d - 1] = Value::from_int(stored);
        locals_init[pc[2].d - 1] = 1;
        pc += 6;
        VM_NEXT();
    }
    goto k_LocalsArithThen;
// The same, an Int result going on into the stored constant run after
// without its push.
k_LocalsArithThen: {
    const Value* x = &locals[ins->a];
    const Value* y = ins->d ? &chunk->constants[ins->b] : &locals[ins->b];
    int64_t out;
    if (x->is(ValueTag::Int) && y->is(ValueTag::Int) && !int_arith(ins->c, x->as_int(), y->as_int(), &out)) {
        if (int64_t stored; then_stored_const_arith(*this, pc[2], out, &stored)) {
            locals[pc[2].d - 1] = Value::from_int(stored);
            locals_init[pc[2].d - 1] = 1;
            pc += 6;
            VM_NEXT();
        }
        stack.push_back(Value::from_int(out));
        pc += 2;
        VM_NEXT();
    }
    if (double f; float_arith(ins->c, *x, *y, &f)) {
        stack.push_back(Value::from_float(f));
        pc += 2;
        VM_NEXT();
    }
    VM_RUN_FALLBACK();
}

// A call of a global function whose value stays in its binding: no copy
// of the callee is pushed, so the call costs no reference counting.
k_GlobalCall:
    if (stack.size() >= ins->b && (!ins->c || (!debug_vm && name_means_global(*this, ins->a)))) {
        if (const GlobalSlot* slot = cached_global(*this, ins->a)) {
            if (slot->value->is(ValueTag::BytecodeFunction)) {
                VM_CHECK_CANCEL();
                if (auto kind = static_cast<uint8_t>(ins->op);
                    (kind == vm_kind::GlobalCall && ins->d != kNoFunctionSite) || kind == vm_kind::HeldFunctionCall) {
                    remember_function_site(*this, ins - code, *slot->value, ins->b);
                }
                pc += 1;  // the return lands after the Call
                VM_SYNC();
                if (enter_held_call(*this, *slot->value, ins->b)) {
                    VM_ENTERED();
                    VM_JIT_ENTERED();
                    VM_NEXT();
                }
                pc -= 1;
            }
            // A builtin with a kernel, or with a handler by name an earlier
            // call found, answers where its arguments lie, the callee never
            // pushed and the Call skipped (not one the Call grows in place).
            if (slot->value->is(ValueTag::NativeFunction)) {
                Vm::NativeSite& site = native_site(*slot->value);
                if (site.answers_in_place(ins->b)) {
                    VM_CHECK_CANCEL();
                    // A kernel, the pure math ones above all, answers here
                    // without the call's own entry.
                    if (site.kernel && ins->b > 0 && kernel_answer(*this, site.kernel, stack.size() - ins->b, ins->b)) {
                        if (static_cast<uint8_t>(ins->op) != vm_kind::ForRangeCall) remember_kernel_site(*chunk, ins - code, site);
                        pc += 1;
                        VM_NEXT();
                    }
                    if (native_args_call(*this, site, ins->b)) {
                        pc += 1;
                        VM_NEXT();
                    }
                } else if (site.grows | site.takes) {
                    // `a = push(a, x)` into a local and `let [r, x] =
                    // pop(q)`: done there, the callee never pushed.
                    VM_SYNC();
                    if (held_builtin_in_place(*this, site, ins->b)) {
                        VM_RELOAD();
                        VM_NEXT();
                    }
                }
            }
            // A builtin or a call this path does not enter: the callee is
            // pushed as its load would push it, for the Call to take.
            stack.push_back(*slot->value);
            VM_NEXT();
        }
    }
    VM_RUN_FALLBACK();

// A function site: while the name holds a function of the chunk the site
// met, it is entered with the companion and return position found then.
k_HeldFunctionCall:
    if (stack.size() >= ins->b && (!ins->c || (!debug_vm && name_means_global(*this, ins->a)))) {
        if (const GlobalSlot* slot = cached_global(*this, ins->a)) {
            const FunctionSite& site = chunk->function_sites[ins->d - 1];
            if (slot->value->is(ValueTag::BytecodeFunction) &&
                slot->value->payload<BytecodeFunction>().chunk.get() == site.chunk) {
                VM_CHECK_CANCEL();
                if (enter_known_call(*this, *slot->value, site.runtime, ins->b, site.return_ip)) {
                    VM_ENTERED();
                    VM_JIT_ENTERED();
                    VM_NEXT();
                }
                // Not entered: the Call takes the pushed callee.
                stack.push_back(*slot->value);
                VM_NEXT();
            }
        }
    }
    goto k_GlobalCall;

// Arguments copied from the caller's slots into a held site's function;
// else the loads and the call as written.
k_SlotArgsCall:
    VM_CHECK_CANCEL();
    if (enter_slot_args_call(*this, *ins)) {
        VM_ENTERED();
        VM_JIT_ENTERED();
        VM_NEXT();
    }
    VM_RUN_FALLBACK();
k_ConstToSlot:
    locals[ins->a] = chunk->constants[ins->b];
    locals_init[ins->a] = 1;
    pc += 2;
    VM_NEXT();

k_UnpackIntoSlots:
    if (unpack_into_slots(*this, *ins)) {
        pc = ins + ins->d;
        VM_NEXT();
    }
    VM_RUN_FALLBACK();

// A kernel site with a step: the step for its commonest arguments, else
// the kernel as KernelCall calls it.
k_KernelStepCall:
    if (stack.size() >= ins->b && (!ins->c || (!debug_vm && name_means_global(*this, ins->a)))) {
        if (const GlobalSlot* slot = cached_global(*this, ins->a)) {
            const KernelSite& site = chunk->kernel_sites[ins->d - 1];
            if (slot->value->is(ValueTag::NativeFunction) && slot->value->object() == site.callee.object()) {
                VM_CHECK_CANCEL();
                if (kernel_step(*this, site, ins->b) ||
                    kernel_answer(*this, site.kernel, stack.size() - ins->b, ins->b)) {
                    pc += 1;
                    VM_NEXT();
                }
            }
        }
    }
    goto k_GlobalCall;

// Kernel calls on slots and constants whose sites learned their steps:
// the answer pushed, the calls skipped; else the first load alone.
k_KernelArgsCall:
    if (KernelAnswer answer = kernel_args_answer(*this, *ins); answer.kind != KernelAnswer::Kind::None) {
        VM_CHECK_CANCEL();
        if (answer.kind == KernelAnswer::Kind::Holds) {
            pc = ins + kKernelArgsCallAt + 2 + kKernelTestLength;
        } else if (answer.kind == KernelAnswer::Kind::Fails) {
            if (!((ins->c >> kKernelTestShift) & kTargetPops)) stack.push_back(Value::from_bool(false));
            VM_JUMP(ins->d - 1);
        } else {
            stack.push_back(answer.value());
            pc = ins + kKernelArgsCallAt + 2;
        }
        VM_NEXT();
    }
    VM_RUN_FALLBACK();
k_KernelNestedCall:
    if (KernelAnswer answer = kernel_nested_answer(*this, *ins); answer.kind != KernelAnswer::Kind::None) {
        VM_CHECK_CANCEL();
        if (answer.kind == KernelAnswer::Kind::Holds) {
            pc = ins + kKernelOuterCallAt + 2 + kKernelTestLength;
        } else if (answer.kind == KernelAnswer::Kind::Fails) {
            if (!((ins->c >> kKernelTestShift) & kTargetPops)) stack.push_back(Value::from_bool(false));
            VM_JUMP(ins->d - 1);
        } else {
            stack.push_back(Value::from_int(static_cast<int64_t>(answer.bits)));
            pc = ins + kKernelOuterCallAt + 2;
        }
        VM_NEXT();
    }
    VM_RUN_FALLBACK();

// A site whose builtin answered by its kernel before: while the name
// still holds that builtin the kernel is called without looking the
// builtin up; anything else is the GlobalCall's.
k_KernelCall:
    if (stack.size() >= ins->b && (!ins->c || (!debug_vm && name_means_global(*this, ins->a)))) {
        if (const GlobalSlot* slot = cached_global(*this, ins->a)) {
            const KernelSite& site = chunk->kernel_sites[ins->d - 1];
            if (slot->value->is(ValueTag::NativeFunction) && slot->value->object() == site.callee.object()) {
                VM_CHECK_CANCEL();
                if (kernel_answer(*this, site.kernel, stack.size() - ins->b, ins->b)) {
                    pc += 1;
                    VM_NEXT();
                }
            }
        }
    }
    goto k_GlobalCall;

// `for v in range(...)`: the bound goes where the array would, and with
// two bounds the position starts at the first (the setup's own stores
// skipped); otherwise the calls run as the GlobalCall runs them.
k_ForRangeCall: {
    int64_t start = 0, end = 0;
    if (range_loop_bounds(*this, ins, &start, &end)) {
        VM_CHECK_CANCEL();
        // The two calls' count, as if they had run.
        add_runtime_counter(RuntimeCounter::VmCallOpcodes, 2);
        if (ins->b == 1) {
            stack.back() = Value::from_int(end);
            pc = ins + 4;
            VM_NEXT();
        }
        uint32_t bound_slot = ins[4].a, position_slot = ins->d - 1;
        if (ins->d != 0 && bound_slot < locals_count && position_slot < locals_count) {
            stack.pop_back();
            stack.pop_back();
            locals[bound_slot] = Value::from_int(end);
            locals_init[bound_slot] = 1;
            locals[position_slot] = Value::from_int(start);
            locals_init[position_slot] = 1;
            pc = ins + 9;
            VM_NEXT();
        }
    }
    goto k_GlobalCall;
}

// The key array call of a loop that walks a dictionary in place: the
// dictionary stays on the stack as the iterable and the Call is skipped.
k_ForDictCall:
    if (!stack.empty() && (stack.back().is(ValueTag::Dict) || stack.back().is(ValueTag::Array)) &&
        for_iterable_call(*this, *ins)) {
        VM_CHECK_CANCEL();
        add_runtime_counter(RuntimeCounter::VmCallOpcodes);
        pc += 1;
        VM_NEXT();
    }
    goto k_GlobalCall;

// The builtin would hand the array back as it is: the call is skipped.
k_ForArrayCall:
    if (!stack.empty() && stack.back().is(ValueTag::Array) && for_iterable_call(*this, *ins)) {
        VM_CHECK_CANCEL();
        add_runtime_counter(RuntimeCounter::VmCallOpcodes);
        pc += 1;
        VM_NEXT();
    }
    goto k_GlobalCall;

k_LoadLocalMove:
    // A struct's field read for the last time: the FieldGet is done here.
    if (ins->c == kFieldFollows) {
        if (push_moved_field(*this, *ins)) {
            pc += 1;
            VM_NEXT();
        }
        VM_RUN_FALLBACK();
    }
    if (moves_argument(*this, *ins)) {
        stack.push_back(std::move(locals[ins->a]));
        locals[ins->a] = Value();
        VM_NEXT();
    }
    VM_RUN_FALLBACK();

// Elements of array slots at a slot's or constant's index, read and
// written where they lie.
k_LocalIndexGet:
    if (ins->d) {
        if (store_run_element(*this, *ins)) {
            pc += 3;
            VM_NEXT();
        }
    } else if (const Value* element = run_element(*this, *ins)) {
        stack.push_back(*element);
        pc += 1;
        VM_NEXT();
    }
    VM_RUN_FALLBACK();
k_SlotToElement:
    if (set_run_element_from_slot(*this, *ins)) {
        pc += 3;
        VM_NEXT();
    }
    VM_RUN_FALLBACK();
// `char_at(s, i)` of slots: the character pushed, the call skipped, or
// the entry under it read from the dictionary below it.
k_SlotCharAt:
    if (const Value* one = slot_char_at(*this, *ins)) {
        VM_CHECK_CANCEL();
        add_runtime_counter(RuntimeCounter::VmCallOpcodes);
        if (const Value* entry = char_entry(*this, *ins, *one)) {
            Value copy = *entry;
            stack.back() = std::move(copy);
            pc += 4;
            VM_NEXT();
        }
        stack.push_back(*one);
        pc += 3;
        VM_NEXT();
    }
    VM_RUN_FALLBACK();
k_LocalIndexSetPop:
    if (set_run_element(*this, *ins)) {
        pc += 2;
        VM_NEXT();
    }
    VM_RUN_FALLBACK();
k_PushLocalPair:
    stack.push_back(locals[ins->a]);
    stack.push_back(locals[ins->b]);
    pc += 1;
    VM_NEXT();
k_PushLocalConst:
    stack.push_back(locals[ins->a]);
    stack.push_back(chunk->constants[ins->b]);
    pc += 1;
    VM_NEXT();
// Any other container or index: the run's first instruction alone.
k_LocalOffsetIndexGet:
    if (const Value* element = offset_run_element(*this, *ins)) {
        stack.push_back(*element);
        pc += 3;
        VM_NEXT();
    }
    VM_RUN_FALLBACK();
k_ElementToElement:
    if (copy_run_element(*this, *ins)) {
        pc += 4;
        VM_NEXT();
    }
    VM_RUN_FALLBACK();
// A slot against an element, the test decided as StackCompareJump's; on an
// ElementCompareCopy's true way the copy and the jump back after it too.
k_ElementCompareCopy:
k_LocalElementCompareJump: {
    uint32_t word = ins->c & kElementCompareCode;
    const Value* element = slot_element(*this, ins->c >> kElementCompareShift, ins->b,
                                        (ins->c & kElementIndexConstant) != 0);
    bool holds;
    if (!element || !stack_compare(*this, word, locals[ins->a], *element, &holds)) {
        VM_RUN_FALLBACK();
    }
    if (holds) {
        if (static_cast<uint8_t>(ins->op) == vm_kind::ElementCompareCopy) {
            const Instruction& copy = ins[kElementCompareLength];
            Value value = locals[copy.a];
            locals[copy.b] = std::move(value);
            locals_init[copy.b] = 1;
            ins += kElementCompareLength + kLocalCopyLength;
            if (cancel && cancel->load(std::memory_order_relaxed)) {
                pc = ins + 1;  // cancelled at the jump, as its own step would be
                VM_CHECK_CANCEL();
            }
            goto jump_to_compare;
        }
        pc += 5;
    } else {
        if (!(word & kTargetPops)) stack.push_back(Value::from_bool(false));
        VM_JUMP(ins->d);
    }
    VM_NEXT();
}
// A test of the two values on top: both are taken and the jump decided
// here, as the compare and the test would.
k_StackCompareJump: {
    size_t n = stack.size();
    if (n < 2) VM_RUN_FALLBACK();
    bool holds;
    if (!stack_compare(*this, ins->c, stack[n - 2], stack[n - 1], &holds)) VM_RUN_FALLBACK();
    stack.pop_back();
    stack.pop_back();
    if (holds) {
        pc += 2;
    } else {
        if (!(ins->c & kTargetPops)) stack.push_back(Value::from_bool(false));
        VM_JUMP(ins->d);
    }
    VM_NEXT();
}
k_CompareAndJump: {
    size_t n = stack.size();
    if (n < 3 || !stack[n - 3].is(ValueTag::Bool) || !stack[n - 3].as_bool()) VM_RUN_FALLBACK();
    bool holds;
    if (!stack_compare(*this, ins->c, stack[n - 2], stack[n - 1], &holds)) VM_RUN_FALLBACK();
    stack.pop_back();
    stack.pop_back();
    stack.pop_back();
    VM_JUMP(holds ? ins->a : ins->d);
    VM_NEXT();
}
// Pushes, pops and lengths of slots: nothing is pushed for the call.
k_SlotPush:
    if (slot_push_run(*this, *ins)) {
        pc += kSlotPushLength - 1;
        VM_NEXT();
    }
    VM_RUN_FALLBACK();
k_SlotTake:
    if (slot_take_run(*this, *ins)) {
        VM_JUMP(ins->d);
        VM_NEXT();
    }
    VM_RUN_FALLBACK();
k_SlotLen:
    if (ptrdiff_t next = ins->c & (kLenLocal | kLenJoin) ? slot_len_test_run(*this, *ins) : slot_len_run(*this, *ins)) {
        pc = ins + next;
        VM_NEXT();
    }
    VM_RUN_FALLBACK();
k_SlotReplace:
    if (size_t next = slot_replace_run(*this, *ins)) {
        pc = ins + next;
        VM_NEXT();
    }
    VM_RUN_FALLBACK();
k_TextBetween:
    if (text_between_run(*this, *ins)) {
        pc += kTextBetweenLength - 1;
        VM_NEXT();
    }
    VM_RUN_FALLBACK();
// The call as a GlobalCall makes it when the push is not for the slot.
k_SlotPushTop:
    if (slot_push_top_run(*this, *ins)) {
        pc += kSlotPushTopLength - 1;
        VM_NEXT();
    }
    goto k_GlobalCall;
// The element read and its push as one step; else the read alone.
k_SlotPushElement:
    if (ins->c & kPushDeferred ? slot_push_deferred_run(*this, *ins) : slot_push_element_run(*this, *ins)) {
        pc += kSlotPushElementLength - 1;
        VM_NEXT();
    }
    VM_RUN_FALLBACK();
k_SlotPushEntry:
    if (ptrdiff_t length = slot_push_entry_run(*this, *ins)) {
        pc += length - 1;
        VM_NEXT();
    }
    VM_RUN_FALLBACK();
// `x = y`: the copy goes straight into the slot.
k_LocalCopyPop: {
    Value copy = locals[ins->a];
    locals[ins->b] = std::move(copy);
    locals_init[ins->b] = 1;
    pc += 2;
    VM_NEXT();
}

// Struct fields of a local or of an element of a local array, through
// the site's cache.
k_LocalField:
    if (locals[ins->a].is(ValueTag::Struct)) {
        const RecordObject& record = locals[ins->a].payload<RecordObject>();
        if (const Value* field = cached_struct_read(*this, record, chunk->field_caches[ins->d], ins->c)) {
            // `obj.method(x)`: the function is called where it lies, as a
            // global one is, instead of being pushed as the callee first.
            if (uint32_t argc = pc[1].a; pc[1].op == Opcode::Call && field->is(ValueTag::BytecodeFunction) &&
                                         stack.size() >= argc) {
                VM_CHECK_CANCEL();
                pc += 2;  // the return lands after the Call
                if (const Value* got = trivial_result(*this, *field, argc)) {
                    replace_argument(*this, *got);
                    VM_NEXT();
                }
                VM_SYNC();
                if (enter_held_call(*this, *field, argc)) {
                    VM_ENTERED();
                    VM_JIT_ENTERED();
                    VM_NEXT();
                }
                pc -= 2;
            }
            // `obj.f.method(x)`: the method of the struct in the field is
            // called without copying that struct to read it.
            if (pc[1].op == Opcode::FieldGet && pc[1].b && pc[2].op == Opcode::Call && field->is(ValueTag::Struct)) {
                const RecordObject& inner = field->payload<RecordObject>();
                const Value* method = cached_struct_method(*this, inner, chunk->field_caches[pc[1].b], pc[1].a);
                if (uint32_t argc = pc[2].a; method && stack.size() >= argc) {
                    VM_CHECK_CANCEL();
                    pc += 3;  // the return lands after the Call
                    VM_SYNC();
                    if (enter_held_call(*this, *method, argc)) {
                        VM_ENTERED();
                        VM_JIT_ENTERED();
                        VM_NEXT();
                    }
                    pc -= 3;
                }
            }
            // `x = x.next`: the field goes straight into its slot. It is
            // copied first, since the slot may hold the only owner.
            if (uint32_t slot = pc[1].a; static_cast<uint8_t>(pc[1].op) == vm_kind::StoreLocalPop) {
                Value next = *field;
                locals[slot] = std::move(next);
                locals_init[slot] = 1;
                pc += 3;  // the FieldGet, StoreLocal and Pop
                VM_NEXT();
            }
            stack.push_back(*field);
            pc += 1;
            VM_NEXT();
        }
    }
    VM_RUN_FALLBACK();
// The same read when no run takes the next instruction along.
k_LocalFieldRead:
    if (locals[ins->a].is(ValueTag::Struct)) {
        const RecordObject& record = locals[ins->a].payload<RecordObject>();
        if (const Value* field = cached_struct_read(*this, record, chunk->field_caches[ins->d], ins->c)) {
            stack.push_back(*field);
            pc += 1;
            VM_NEXT();
        }
    }
    VM_RUN_FALLBACK();
// `g.method(x)`: the receiver's second load, for the FieldGet, finds the
// method on the global where it lies; the copy loaded first, as the first
// argument, is the one the call takes.
k_GlobalMethod:
    if (ins->b ? !debug_vm && name_means_global(*this, ins->a) : true) {
        receiver_slot = cached_global(*this, ins->a);
    global_method_at_slot:
        const GlobalSlot* slot = receiver_slot;
        if (uint32_t argc = pc[1].a; slot && slot->value->is(ValueTag::Struct) && stack.size() + !receiver_pushed >= argc) {
            const RecordObject& record = slot->value->payload<RecordObject>();
            if (const Value* method = cached_struct_method(*this, record, chunk->field_caches[pc->b], pc->a)) {
                VM_CHECK_CANCEL();
                pc += 2;  // the return lands after the Call
                // A trivial body's answer is read off the global itself
                // when the receiver is not pushed yet; a pushed argument
                // may be another value (`x |> g.m`).
                const Value* field = nullptr;
                if (argc == 1) field = trivial_result_of(*this, *method, receiver_pushed ? stack.back() : *slot->value);
                if (field) {
                    if (receiver_pushed) {
                        replace_argument(*this, *field);
                    } else {
                        stack.push_back(*field);
                        receiver_pushed = true;
                    }
                    VM_NEXT();
                }
                if (!receiver_pushed) {
                    stack.push_back(*slot->value);
                    receiver_pushed = true;
                }
                VM_SYNC();
                if (enter_held_call(*this, *method, argc)) {
                    VM_ENTERED();
                    VM_JIT_ENTERED();
                    VM_NEXT();
                }
                pc -= 1;
                stack.push_back(*method);
                VM_NEXT();
            }
        }
        if (!receiver_pushed) {
            stack.push_back(*slot->value);
            receiver_pushed = true;
        }
    }
    VM_RUN_FALLBACK();
k_LocalIndexField:
    if (const Value* field = local_element_field(*this, *ins)) {
        stack.push_back(*field);
        pc += 2;
        VM_NEXT();
    }
    VM_RUN_FALLBACK();
k_LocalIndexFieldSet:
    if (set_local_element_field(*this, *ins)) {
        pc += 5;
        VM_NEXT();
    }
    VM_RUN_FALLBACK();
k_LocalFieldSet:
    if (set_local_field(*this, *ins)) {
        pc += 3;
        VM_NEXT();
    }
    VM_RUN_FALLBACK();

k_GlobalElementFieldSet:
    if (set_global_element_field(*this, *ins, chunk->base_code[static_cast<size_t>(ins - code) + 3])) {
        pc += 6;
        VM_NEXT();
    }
    VM_RUN_FALLBACK();

// Elements of a global array, read and written where they lie.
k_GlobalIndexField:
    if (const Value* element = global_element(*this, *ins, chunk->base_code.data() + (ins - code));
        element && element->is(ValueTag::Struct)) {
        const RecordObject& record = element->payload<RecordObject>();
        if (const Value* field = cached_struct_read(*this, record, chunk->field_caches[ins->d], ins->c)) {
            stack.push_back(*field);
            pc += 3;
            VM_NEXT();
        }
    }
    VM_RUN_FALLBACK();
// The field tested where it lies; a test the compare run would not
// decide pushes the field, and the load and the run follow.
k_GlobalFieldCompareJump:
    if (const Value* element = global_element(*this, *ins, chunk->base_code.data() + (ins - code));
        element && element->is(ValueTag::Struct)) {
        const RecordObject& record = element->payload<RecordObject>();
        if (const Value* field = cached_struct_read(*this, record, chunk->field_caches[ins->d], ins->c)) {
            const Instruction& load = ins[4];
            const Instruction& test = ins[5];
            const Value* right = load.op == Opcode::LoadLocal   ? &locals[load.a]
                                 : load.op == Opcode::LoadConst ? &chunk->constants[load.a]
                                                                : nullptr;
            if (bool holds; right && stack_compare(*this, test.c, *field, *right, &holds)) {
                if (holds) {
                    pc += 7;
                } else {
                    if (!(test.c & kTargetPops)) stack.push_back(Value::from_bool(false));
                    VM_JUMP(test.d);
                }
                VM_NEXT();
            }
            stack.push_back(*field);
            pc += 3;
            VM_NEXT();
        }
    }
    VM_RUN_FALLBACK();
// Both fields found in the element found once; any other operands push
// the first field, and the second run and the operation follow.
k_GlobalFieldPairArith:
k_GlobalFieldUpdate:
    // Out of line: the loop's other steps keep their registers.
    if (size_t taken = global_field_pair_arith(*this, *ins, chunk->base_code.data() + (ins - code),
                                               static_cast<uint8_t>(ins->op) == vm_kind::GlobalFieldUpdate)) {
        pc += taken;
        VM_NEXT();
    }
    VM_RUN_FALLBACK();
k_GlobalIndexGet:
    if (const Value* found = global_element_or_entry(*this, *ins, chunk->base_code.data() + (ins - code))) {
        stack.push_back(*found);
        pc += 2;
        VM_NEXT();
    }
    VM_RUN_FALLBACK();
// The Float pair alone, in place. A site that meets anything else goes
// back to the plain read for good, so a dictionary's entry is not looked
// up twice a trip.
k_GlobalIndexArith:
    if (size_t taken = global_index_float_arith(*this, *ins, chunk->base_code.data() + (ins - code))) {
        pc += taken;
        VM_NEXT();
    }
    chunk->code[ins - code].op = static_cast<Opcode>(vm_kind::GlobalIndexGet);
    goto k_GlobalIndexGet;
k_GlobalIndexSet:
    if (set_global_element(*this, *ins, chunk->base_code.data() + (ins - code))) {
        pc += 4;
        VM_NEXT();
    }
    VM_RUN_FALLBACK();
k_GlobalIndexFieldSet:
    if (set_global_element_field_in_place(*this, *ins, chunk->base_code.data() + (ins - code))) {
        pc += 8;
        VM_NEXT();
    }
    VM_RUN_FALLBACK();

k_End:
    ip = end_at;
    run_result = Value::null();
    return Flow::Done;
k_Unknown:
    VM_SYNC();
    return abort_with("Unknown instruction");
k_Nop:
    VM_NEXT();

k_LoadConst:
    stack.push_back(chunk->constants[ins->a]);
    VM_NEXT();
k_LoadGlobal:
    if (const GlobalSlot* slot = cached_global(*this, ins->a)) {
        stack.push_back(*slot->value);
        VM_NEXT();
    }
    VM_SLOW(op_load_global);
k_LoadVar:
    if (!debug_vm && name_means_global(*this, ins->a)) {
        if (const GlobalSlot* slot = cached_global(*this, ins->a)) {
            // `g.method()`: the method's load of the same global follows;
            // the global just read is where it finds the method, and
            // where the call pushes the receiver from when it needs one.
            if (static_cast<uint8_t>(pc->op) == vm_kind::GlobalMethod && pc->a == ins->a) {
                receiver_pushed = false;
                receiver_slot = slot;
                ins = pc++;
                goto global_method_at_slot;
            }
            stack.push_back(*slot->value);
            VM_NEXT();
        }
    }
    VM_SLOW(op_load_var);
k_LoadConstChecked:
    VM_SLOW(op_load_const);
// A chunk's loads and stores of slots past its count took the checked
// kinds, and every window holds its chunk's count: no slot test here.
k_LoadLocal:
    stack.push_back(locals[ins->a]);
    VM_NEXT();
k_LoadLocalChecked:
    VM_SLOW(op_load_local);
k_StoreLocal:
    if (!stack.empty()) {
        locals[ins->a] = stack.back();
        locals_init[ins->a] = 1;
        VM_NEXT();
    }
    VM_SLOW(op_store_local);
k_DefineLocal:
    if (!stack.empty()) {
        locals[ins->a] = stack.back();
        locals_init[ins->a] = 1;
        VM_NEXT();
    }
    VM_SLOW(op_define_local);
k_StoreLocalChecked:
    VM_SLOW(op_store_local);
k_DefineLocalChecked:
    VM_SLOW(op_define_local);
k_Pop:
    if (!stack.empty()) {
        stack.pop_back();
        VM_NEXT();
    }
    VM_SLOW(op_pop);
k_Dup:
    if (!stack.empty()) {
        Value copy = stack.back();
        stack.push_back(std::move(copy));
        VM_NEXT();
    }
    VM_SLOW(op_dup);

k_Add:
    VM_ARITH_BEGIN() VM_ARITH_INT(__builtin_add_overflow) VM_ARITH_FLOAT(+)
            else if (l_.is(ValueTag::Str) && r_.is(ValueTag::Str)) {
                pc += add_texts(*this, chunk->base_code[pc - code]);
                VM_NEXT();
            }
            VM_ARITH_MIXED(0)
    VM_ARITH_END(op_add, '+')
k_Sub:
    VM_ARITH_BEGIN() VM_ARITH_INT(__builtin_sub_overflow) VM_ARITH_FLOAT(-) VM_ARITH_MIXED(1) VM_ARITH_END(op_sub, '-')
k_Mul:
    VM_ARITH_BEGIN() VM_ARITH_INT(__builtin_mul_overflow) VM_ARITH_FLOAT(*) VM_ARITH_MIXED(2) VM_ARITH_END(op_mul, '*')
k_Div:
    VM_ARITH_BEGIN() VM_ARITH_INT(checked_div)
            else if (l_.is(ValueTag::Float) && r_.is(ValueTag::Float) && r_.as_float() != 0.0) {
                double f_ = l_.as_float() / r_.as_float();
                l_ = Value::from_float(f_);
                stack.pop_back();
                VM_NEXT();
            }
            VM_ARITH_MIXED(kDivCode)
    VM_ARITH_END(op_div, '/')
k_Mod:
    VM_ARITH_BEGIN() VM_ARITH_INT(checked_mod) VM_ARITH_END(op_mod, '%')
k_LessThan:
    VM_COMPARE(<, op_less_than, CompareOp::Less);
k_GreaterThan:
    VM_COMPARE(>, op_greater_than, CompareOp::Greater);
k_LessEqual:
    VM_COMPARE(<=, op_less_equal, CompareOp::LessEqual);
k_GreaterEqual:
    VM_COMPARE(>=, op_greater_equal, CompareOp::GreaterEqual);
k_Equal:
k_NotEqual:
    if (size_t n = stack.size(); n >= 2) {
        bool equal;
        if (local_equality(*this, stack[n - 2], stack[n - 1], ins->op == Opcode::NotEqual, &equal)) {
            stack.pop_back();
            stack.back() = Value::from_bool(equal == (ins->op == Opcode::Equal));
            VM_NEXT();
        }
    }
    if (ins->op == Opcode::Equal) {
        VM_OPERATOR_METHOD(kOpEq);
        VM_SLOW(op_equal);
    }
    VM_OPERATOR_METHOD(kOpNe);
    VM_SLOW(op_not_equal);
k_Not:
    if (!stack.empty() && stack.back().is(ValueTag::Bool)) {
        stack.back() = Value::from_bool(!stack.back().as_bool());
        VM_NEXT();
    }
    VM_UNARY_OPERATOR_METHOD('!');
    VM_SLOW(op_not);

k_Jump:
    if (ins->a < static_cast<size_t>(pc - code)) VM_CHECK_CANCEL();
    VM_JUMP(ins->a);
    VM_NEXT();
k_JumpBack:
    VM_CHECK_CANCEL();
    VM_JUMP(ins->a);
    VM_NEXT();
k_JumpAhead:
    VM_JUMP(ins->a);
    VM_NEXT();
// The compare's own label: the jump's dispatch is the compare's.
k_JumpToCompare:
    if (ins->b) VM_CHECK_CANCEL();
jump_to_compare:
    ins = code + ins->a;
    pc = ins + 1;
    if (static_cast<uint8_t>(ins->op) == vm_kind::LocalsCompareJump) goto k_LocalsCompareJump;
    goto k_LocalConstCompareJump;
k_JitJumpBack:
    VM_CHECK_CANCEL();
    if (jit_enabled) {
        VM_SYNC();
        if (std::optional<Flow> jitted = jit_loop_tier(ip - 1)) {
            if (*jitted != Flow::Next) return *jitted;
            VM_RELOAD();
            VM_NEXT();
        }
    }
    VM_JUMP(ins->a);
    VM_NEXT();
k_JumpIfFalse:
    if (!stack.empty()) {
        const Value& top = stack.back();
        if (!(top.is(ValueTag::Bool) ? top.as_bool() : top.is_truthy())) VM_JUMP(ins->a);
        VM_NEXT();
    }
    VM_SLOW(op_jump_if_false);
k_JumpIfFalsePop:
    if (!stack.empty()) {
        const Value& top = stack.back();
        bool go_on = top.is(ValueTag::Bool) ? top.as_bool() : top.is_truthy();
        stack.pop_back();
        if (go_on) {
            ++pc;
        } else {
            VM_JUMP(ins->a);
        }
        VM_NEXT();
    }
    VM_RUN_FALLBACK();
k_JumpIfTrue:
    if (!stack.empty()) {
        const Value& top = stack.back();
        if (top.is(ValueTag::Bool) ? top.as_bool() : top.is_truthy()) VM_JUMP(ins->a);
        VM_NEXT();
    }
    VM_SLOW(op_jump_if_true);
k_ForNext: {
    // An array and a valid position: the item replaces the array, or the
    // loop is over.
    size_t n = stack.size();
    if (n >= 2 && stack[n - 2].is(ValueTag::Array) && stack[n - 1].is(ValueTag::Int) && stack[n - 1].as_int() >= 0) {
        const std::vector<Value>& items = stack[n - 2].items();
        auto at = static_cast<uint64_t>(stack[n - 1].as_int());
        stack.pop_back();
        if (at >= items.size()) {
            stack.pop_back();
            VM_JUMP(ins->a);
        } else {
            Value item = items[at];
            stack.back() = std::move(item);
        }
        VM_NEXT();
    }
    // A range loop's bound: the position is the item.
    if (n >= 2 && stack[n - 2].is(ValueTag::Int) && stack[n - 1].is(ValueTag::Int)) {
        int64_t at = stack[n - 1].as_int();
        bool over = at >= stack[n - 2].as_int();
        stack.pop_back();
        if (over) {
            stack.pop_back();
            VM_JUMP(ins->a);
        } else {
            stack.back() = Value::from_int(at);
        }
        VM_NEXT();
    }
    VM_SLOW(op_for_next);
}

k_Call:
    VM_CHECK_CANCEL();
    if (stack.size() > ins->a) {
        if (stack.back().is(ValueTag::BytecodeFunction)) {
            VM_SYNC();
            if (enter_pushed_call(*this, ins->a)) {
                VM_ENTERED();
                VM_JIT_ENTERED();
                VM_NEXT();
            }
            // The function tier never takes a generator function's call.
            if (jit_enabled && !stack.back().payload<BytecodeFunction>().chunk->is_generator) VM_SLOW(op_call_jit);
        } else if (stack.back().is(ValueTag::NativeFunction)) {
            if (ins->a == 2) {
                VM_SYNC();
                if (update_in_place(*this, chunk->base_code[pc - code])) {
                    VM_RELOAD();
                    VM_NEXT();
                }
            }
            // A builtin resolved at an earlier call: its kernel, its
            // handler by name or the native entry without the lookup by
            // name or an argument vector.
            VM_SYNC();
            if (std::optional<Flow> flow = call_native_site(*this, ins->a)) {
                if (*flow != Flow::Next) return *flow;
                VM_RELOAD();
                VM_NEXT();
            }
            if (ins->a == 1) {
                VM_SYNC();
                if (take_in_place(*this, chunk->base_code[pc - code])) {
                    VM_RELOAD();
                    VM_NEXT();
                }
            }
        }
    }
    VM_SLOW(op_call);
k_Return:
    // A return into a caller of this run: pop the frame here; the last
    // frame of a run, a generator body and the slow cases go the long way.
    // An operator method's frame always returns into its operator, also
    // as the first frame of the top-level run.
    // An operator or walk frame never returns plainly: not even asked.
    if (!frames.empty() && !frames.back().runs_operator && return_top_plainly(*this)) {
        add_runtime_counter(RuntimeCounter::VmReturnOpcodes);
        VM_RELOAD();
        VM_NEXT();
    }
    // A callback walk's call: its value goes straight to the walk, which
    // calls the next element in the same frame or ends the walk.
    if (!frames.empty() && frames.back().walks && !stack.empty()) {
        add_runtime_counter(RuntimeCounter::VmReturnOpcodes);
        if (step_walk_in_place(*this)) {
            pc = code;
            VM_NEXT();
        }
        VM_SYNC();
        Value returned = std::move(stack.back());
        stack.pop_back();
        Flow flow = step_callback_walk(*this, std::move(returned));
        if (flow != Flow::Next) return flow;
        VM_RELOAD();
        VM_NEXT();
    }
    if ((frames.size() > base_frames + 1 || (!frames.empty() && frames.back().runs_operator)) && !stack.empty() &&
        !frames.back().walks) {
        add_runtime_counter(RuntimeCounter::VmReturnOpcodes);
        pop_frame_keeping_top();
        VM_RELOAD();
        VM_NEXT();
    }
    // The last frame of a nested run, a callback's call: its value is the
    // run's result, never pushed to the caller's part to be taken back.
    if (nested_run && frames.size() == base_frames + 1 && !stack.empty() && !in_generator && !frames.back().walks) {
        add_runtime_counter(RuntimeCounter::VmReturnOpcodes);
        run_result = std::move(stack.back());
        stack.pop_back();
        pop_frame();
        return Flow::Done;
    }
    VM_SLOW(op_return);
// A slot returned: the frame's part is given back with the slot's value
// moved over; else its load, and the Return after it goes the long way.
k_ReturnLocal:
    if (!frames.empty() && !frames.back().runs_operator && return_slot_plainly(*this, ins->a)) {
        add_runtime_counter(RuntimeCounter::VmReturnOpcodes);
        VM_RELOAD();
        VM_NEXT();
    }
    stack.push_back(locals[ins->a]);
    VM_NEXT();
k_ReturnNone:
    if (!frames.empty() && !frames.back().runs_operator && return_none_plainly(*this)) {
        add_runtime_counter(RuntimeCounter::VmReturnOpcodes);
        VM_RELOAD();
        // A call made as a statement: its null is dropped at once.
        if (pc->op == Opcode::Pop) {
            ++pc;
        } else {
            stack.push_back(Value::null());
        }
        VM_NEXT();
    }
    if ((frames.size() > base_frames + 1 || (!frames.empty() && frames.back().runs_operator)) && !frames.back().walks) {
        add_runtime_counter(RuntimeCounter::VmReturnOpcodes);
        pop_frame();
        VM_RELOAD();
        // A call made as a statement: its null is dropped at once.
        if (pc->op == Opcode::Pop) {
            ++pc;
        } else {
            stack.push_back(Value::null());
        }
        VM_NEXT();
    }
    VM_SLOW(op_return_none);

// A captured variable of the function whose cells the chunk's companion
// already holds: straight to the cell; the first access resolves them.
k_LoadCapture:
    if (CaptureCell* cell = known_capture_cell(*this, ins->a)) {
        stack.push_back(read_cell(*cell));
        VM_NEXT();
    }
    VM_SLOW(op_load_capture);
k_StoreCapture:
    if (CaptureCell* cell = known_capture_cell(*this, ins->a); cell && !stack.empty()) {
        write_cell(*cell, stack.back());
        VM_NEXT();
    }
    VM_SLOW(op_store_capture);
// A store that can only mean a global already resolved: straight into
// its binding.
k_StoreVar:
    if (!debug_vm && !stack.empty() && name_means_global(*this, ins->a)) {
        if (Binding* binding = mutable_global_binding(*this, ins->a)) {
            // `g = v` as a statement: the value moves in, and its Pop is
            // done here.
            if (pc->op == Opcode::Pop) {
                binding->value = std::move(stack.back());
                stack.pop_back();
                ++pc;
            } else {
                binding->value = stack.back();
            }
            VM_NEXT();
        }
    }
    VM_SLOW(op_store_var);
    k_StoreGlobal: VM_SLOW(op_store_global);
    k_DefineGlobal: VM_SLOW(op_define_global);
    k_EnsureMutableGlobalForMutation: VM_SLOW(op_ensure_mutable_global_for_mutation);
    k_AddInPlace: VM_SLOW(op_add_in_place);
    k_AppendConstStringInPlace: VM_SLOW(op_append_const_string_in_place);
    k_AppendConstCharInPlace: VM_SLOW(op_append_const_char_in_place);
    k_AppendConstCharUntilLocalInPlace: VM_SLOW(op_append_const_char_until_local_in_place);
    k_SumIntMapUntilLocalInPlace: VM_SLOW(op_sum_int_map_until_local_in_place);
    k_FillIntMapWithDoubleUntilLocalInPlace: VM_SLOW(op_fill_int_map_with_double_until_local_in_place);
k_Negate:
    if (!stack.empty()) {
        Value& top = stack.back();
        if (top.is(ValueTag::Int) && top.as_int() != INT64_MIN) {
            top = Value::from_int(-top.as_int());
            VM_NEXT();
        }
        if (top.is(ValueTag::Float)) {
            top = Value::from_float(-top.as_float());
            VM_NEXT();
        }
    }
    VM_UNARY_OPERATOR_METHOD('-');
    VM_SLOW(op_negate);
// The right operand of a short-circuit join, beside the constant that
// stands for the left: truthiness never fails, so no handler is needed.
k_ShortCircuitTest:
    if (size_t n = stack.size(); n >= (ins->c == kTestTop ? 1u : 2u)) {
        auto truthy = [](const Value& v) { return v.is(ValueTag::Bool) ? v.as_bool() : v.is_truthy(); };
        bool passed = truthy(stack[n - 1]);
        if (ins->c == kTestOr) passed = truthy(stack[n - 2]) || passed;
        if (ins->c == kTestAnd) passed = truthy(stack[n - 2]) && passed;
        stack.pop_back();
        if (ins->c != kTestTop) stack.pop_back();
        VM_JUMP(passed ? ins->a : ins->b);
        VM_NEXT();
    }
    VM_RUN_FALLBACK();
// The compare decided where the values lie, its Bool never pushed.
k_CompareTest:
    if (size_t n = stack.size(); static_cast<uint8_t>(pc->op) == vm_kind::ShortCircuitTest &&
                                 n >= (pc->c == kTestTop ? 2u : 3u)) {
        bool passed;
        if (stack_compare(*this, ins->a, stack[n - 2], stack[n - 1], &passed)) {
            auto truthy = [](const Value& v) { return v.is(ValueTag::Bool) ? v.as_bool() : v.is_truthy(); };
            if (pc->c == kTestOr) passed = truthy(stack[n - 3]) || passed;
            if (pc->c == kTestAnd) passed = truthy(stack[n - 3]) && passed;
            stack.pop_back();
            stack.pop_back();
            if (pc->c != kTestTop) stack.pop_back();
            VM_JUMP(passed ? pc->a : pc->b);
            VM_NEXT();
        }
    }
    VM_RUN_FALLBACK();
// Reached when the left side did not decide: the join's answer is the
// compare's, so it takes the Or's or And's ways itself.
k_SlotCompareJoin: {
    const Value& x = locals[ins->a];
    const Value& y = ins->c & kJoinConstant ? chunk->constants[ins->b] : locals[ins->b];
    if (x.is(ValueTag::Int) && y.is(ValueTag::Int)) {
        const Instruction& join = ins[ins->d];
        VM_JUMP(int_compare(ins->c & kCompareCodeMask, x.as_int(), y.as_int()) ? join.a : join.d);
        VM_NEXT();
    }
    VM_RUN_FALLBACK();
}
// Arithmetic of numbers in one step; a run meeting other values goes back
// to its instructions.
k_NumericRun: {
    if (ins->b) VM_CHECK_CANCEL();
    NumericRun& run = chunk->numeric_runs[ins->a];
    // The result's place pushed here, where the push stays inline.
    bool pushes = ins->c;
    Value* top = nullptr;
    if (pushes) top = &stack.emplace_back();
    size_t taken = run.step(*this, run, top);
    if (!taken) [[unlikely]] taken = numeric_run_again(*this, run, *ins, top);
    if (taken) {
        pc = ins + taken;
        VM_NEXT();
    }
    if (pushes) stack.pop_back();
    VM_RUN_FALLBACK();
}
k_And:
k_Or:
    if (size_t n = stack.size(); n >= 2) {
        auto truthy = [](const Value& v) { return v.is(ValueTag::Bool) ? v.as_bool() : v.is_truthy(); };
        bool left = truthy(stack[n - 2]);
        bool out = ins->op == Opcode::And ? left && truthy(stack[n - 1]) : left || truthy(stack[n - 1]);
        stack.pop_back();
        stack.back() = Value::from_bool(out);
        VM_NEXT();
    }
    if (ins->op == Opcode::And) VM_SLOW(op_and);
    VM_SLOW(op_or);
    k_MakeClosure: VM_SLOW(op_make_closure);
    k_MakeArray:
        if (ins->a == 0) {
            if (static_cast<uint8_t>(pc->op) == vm_kind::StoreLocalPop) {
                store_empty_array(*this, pc->a);
                pc += 2;  // the store and its Pop
                VM_NEXT();
            }
            push_empty_array(*this);
            VM_NEXT();
        }
        VM_SLOW(op_make_array);
    k_MakeArrayFromMarker: VM_SLOW(op_make_array_from_marker);
    k_PushArrayMarker: VM_SLOW(op_push_array_marker);
    k_MakeDict: VM_SLOW(op_make_dict);
    k_MakeDictFromMarker: VM_SLOW(op_make_dict_from_marker);
    k_MakeDictWithKeys: VM_SLOW(op_make_dict_with_keys);
k_IndexGet:
    if (const Value* element = stack_array_element(*this)) {
        // `a[i].f` reads the field where the element lies and skips the
        // FieldGet: the element itself is never copied.
        const Value* field = nullptr;
        if (pc->op == Opcode::FieldGet && pc->b && element->is(ValueTag::Struct)) {
            field = cached_struct_read(*this, element->payload<RecordObject>(), chunk->field_caches[pc->b], pc->a);
        }
        Value copy = field ? *field : *element;
        stack.pop_back();
        stack.back() = std::move(copy);
        if (field) ++pc;
        VM_NEXT();
    }
    // A character of an ASCII text: its shared one-character text.
    if (size_t n = stack.size(); n >= 2 && stack[n - 2].is(ValueTag::Str) && stack[n - 1].is(ValueTag::Int)) {
        const StrObject& text = stack[n - 2].payload<StrObject>();
        auto at = static_cast<uint64_t>(stack[n - 1].as_int());
        if (at < text.text.size() && text.is_ascii()) {
            const Value& one = ascii_char_text(static_cast<unsigned char>(text.text[at]));
            stack.pop_back();
            stack.back() = one;
            VM_NEXT();
        }
    }
    if (const Value* entry = stack_text_entry(*this)) {
        Value copy = *entry;
        stack.pop_back();
        stack.back() = std::move(copy);
        VM_NEXT();
    }
    VM_SLOW(op_index_get);
    k_IndexSet:
    if (set_element_of_stored_global(*this, chunk->base_code.data() + (pc - code))) {
        pc += 2;
        VM_NEXT();
    }
    VM_SLOW(op_index_set);
k_FieldGet:
    if (ins->b && !stack.empty() && stack.back().is(ValueTag::Struct)) {
        const RecordObject& record = stack.back().payload<RecordObject>();
        // `s.method(x)`: the method is called where it lies instead of
        // replacing the receiver's copy on top as the callee.
        if (uint32_t argc = pc->a; pc->op == Opcode::Call && stack.size() > argc) {
            if (const Value* method = cached_struct_method(*this, record, chunk->field_caches[ins->b], ins->a)) {
                VM_CHECK_CANCEL();
                stack.pop_back();
                pc += 1;  // the return lands after the Call
                if (const Value* field = trivial_result(*this, *method, argc)) {
                    replace_argument(*this, *field);
                    VM_NEXT();
                }
                VM_SYNC();
                if (enter_held_call(*this, *method, argc)) {
                    VM_ENTERED();
                    VM_JIT_ENTERED();
                    VM_NEXT();
                }
                pc -= 1;
                stack.push_back(*method);
                VM_NEXT();
            }
        }
        if (const Value* field = cached_struct_read(*this, record, chunk->field_caches[ins->b], ins->a)) {
            Value copy = *field;
            stack.back() = std::move(copy);
            VM_NEXT();
        }
    }
    VM_SLOW(op_field_get);
    k_FieldSet: VM_SLOW(op_field_set);
k_IndexGetInPlace:
    if (const Value* element = local_array_element(*this, *ins)) {
        Value copy = *element;
        stack.back() = std::move(copy);
        VM_NEXT();
    }
    VM_SLOW(op_index_get_in_place);
k_IndexGetInPlaceChecked:
    VM_SLOW(op_index_get_in_place);
k_IndexSetInPlace:
    if (set_local_array_element(*this, *ins)) {
        // `a[i] = v` as a statement: its null result is dropped here.
        if (pc->op == Opcode::Pop) {
            stack.pop_back();
            ++pc;
        }
        VM_NEXT();
    }
    VM_SLOW(op_index_set_in_place);
    k_SpreadArray: VM_SLOW(op_spread_array);
    k_SpreadArgs: VM_SLOW(op_spread_args);
    k_SpreadDict: VM_SLOW(op_spread_dict);
    k_MatchPattern: VM_SLOW(op_match_pattern);
    k_MatchCasePattern: VM_SLOW(op_match_case_pattern);
    k_BeginCase: VM_SLOW(op_begin_case);
    k_EndCase: VM_SLOW(op_end_case);
    k_MakeOk: VM_SLOW(op_make_ok);
    k_MakeErr: VM_SLOW(op_make_err);
    k_MakeSome: VM_SLOW(op_make_some);
    k_MakeNone: VM_SLOW(op_make_none);
    k_TryUnwrap: VM_SLOW(op_try_unwrap);
k_MakeStruct:
    if (ins->c && ins->c <= chunk->struct_sites.size()) {
        const StructSite& site = chunk->struct_sites[ins->c - 1];
        // `x = T { ... }` as a statement (marked in d): the record x alone
        // holds is refilled, and the store and its Pop are done here.
        if (ins->d) {
            if (Value* held = struct_store_target(*this, *pc); held && refill_held_struct(*this, site, *held)) {
                if (static_cast<uint8_t>(pc->op) == vm_kind::StoreLocalPop) locals_init[pc->a] = 1;
                pc += 2;
                VM_NEXT();
            }
        }
        if (push_site_struct(*this, site)) VM_NEXT();
    }
    VM_SLOW(op_make_struct);
    k_PushScope: VM_SLOW(op_push_scope);
    k_PopScope: VM_SLOW(op_pop_scope);
    k_MakeIterator: VM_SLOW(op_make_iterator);
    k_IteratorNext: VM_SLOW(op_iterator_next);
    k_IteratorHasNext: VM_SLOW(op_iterator_has_next);
    k_Yield:
        // A body's own frame yielding its top: the run ends here, the value
        // stays on the stack as the Yield's own result.
        if (yield_into && frames.size() == 1 && !stack.empty()) {
            // `yield x` as a statement pops that result at once: the value
            // moves out instead, and the body goes on past the Pop. A relay
            // Yield (d set) keeps its place, where relays find it.
            if (!ins->d && pc->op == Opcode::Pop) {
                *yield_into = std::move(stack.back());
                stack.pop_back();
                ++pc;
            } else {
                *yield_into = stack.back();
            }
            yield_into = nullptr;
            VM_SYNC();
            // Nearly always null already: a run's result is moved out.
            if (!run_result.is(ValueTag::Null)) run_result = Value::null();
            // A body stepped by this loop: the loop goes on in its caller.
            if (inline_step) {
                end_inline_yield(*this, ins->d != 0);
                VM_RELOAD();
                VM_NEXT();
            }
            return Flow::Done;
        }
        VM_SLOW(op_yield);
    k_ResumeGenerator: VM_SLOW(op_resume_generator);
    k_MakeGenerator: VM_SLOW(op_make_generator);
    k_SpawnDetached: VM_SLOW(op_spawn_detached);
    k_Await: VM_SLOW(op_await);
    k_MakePromise: VM_SLOW(op_make_promise);
    k_MarkAsync: VM_SLOW(op_mark_async);
    k_BeginTry: VM_SLOW(op_begin_try);
    k_EndTry: VM_SLOW(op_end_try);
    k_Throw: VM_SLOW(op_throw);
    k_BeginCatch: VM_SLOW(op_begin_catch);
    k_EndCatch: VM_SLOW(op_end_catch);
    k_CallNative: VM_SLOW(op_call_native);
    k_CaptureUpvalue: VM_SLOW(op_capture_upvalue);
    k_LoadUpvalue: VM_SLOW(op_load_upvalue);
    k_StoreUpvalue: VM_SLOW(op_store_upvalue);
    k_CloseUpvalues: VM_SLOW(op_close_upvalues);
    k_MakeChannel: VM_SLOW(op_make_channel);
    k_ChannelSend: VM_SLOW(op_channel_send);
    k_ChannelRecv: VM_SLOW(op_channel_recv);
    k_DebugStack: VM_SLOW(op_debug_stack);
    k_DebugPrint: VM_SLOW(op_debug_print);

#undef VM_RELOAD
#undef VM_JUMP
#undef VM_SYNC
#undef VM_NEXT
#undef VM_SLOW
#undef VM_CHECK_CANCEL
#undef VM_JIT_ENTERED
#undef VM_ARITH_BEGIN
#undef VM_ARITH_INT
#undef VM_ARITH_FLOAT
#undef VM_ARITH_END
#undef VM_COMPARE
#undef VM_RUN_FALLBACK
}

}  // namespace zorv
