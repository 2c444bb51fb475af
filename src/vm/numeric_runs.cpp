// Arithmetic runs of numbers: marked once per companion, then each run
// reads its operands where they lie and computes the result as the loop's
// own arithmetic steps would, Int pairs checked for overflow and an Int
// beside a Float taken as a double.
#include "vm/numeric_runs.hpp"

#include <array>
#include <iterator>
#include <string_view>
#include <utility>

#include "builtins/range_zip.hpp"
#include "vm/handlers.hpp"
#include "vm/int_division.hpp"
#include "vm/local_runs.hpp"

namespace zorv {

namespace {

using Step = NumericRun::Step;
using Convert = NumericRun::Convert;

// A step's code: an operator (local_runs.hpp's arithmetic codes) applied to
// the result so far and the step's operand, or the first operand loaded.
constexpr uint8_t kLoad = 5;

// How many times a run's names are proved before its loads take its place.
constexpr uint8_t kMostProofs = 32;

// The builtins a run converts its operands with, by name; the name is
// checked to hold that builtin when the run's names are proved.
Convert convert_named(std::string_view name) {
    if (name == "to_float") return Convert::ToFloat;
    if (name == "to_int") return Convert::ToInt;
    return Convert::None;
}

NativeKernel converter_kernel(Convert convert) {
    static const NativeKernel to_float = native_kernel("to_float");
    static const NativeKernel to_int = native_kernel("to_int");
    return convert == Convert::ToFloat ? to_float : to_int;
}

// The operand load at `j` (a slot, a number constant or a global name),
// with the converting call after it when there is one; false for any other
// instruction.
bool operand_at(const BytecodeChunk& chunk, const ChunkRuntime& runtime, size_t j, Step* step, size_t* next) {
    const std::vector<Instruction>& base = runtime.base_code;
    const Instruction& load = base[j];
    switch (load.op) {
        case Opcode::LoadLocal:
            step->in_slot = 1;
            step->place = load.a * sizeof(Value);
            break;
        case Opcode::LoadConst: {
            const Value& k = runtime.constants[load.a];
            if (!k.is(ValueTag::Int) && !k.is(ValueTag::Float)) return false;
            step->place = reinterpret_cast<uintptr_t>(&k);
            break;
        }
        case Opcode::LoadGlobal:
        case Opcode::LoadVar:
            if (load.a >= chunk.names.size()) return false;
            step->global = true;
            step->load_var = load.op == Opcode::LoadVar;
            break;
        default: return false;
    }
    step->index = load.a;
    *next = j + 1;
    // A call's callee is loaded after its arguments.
    if (*next + 1 >= base.size()) return true;
    const Instruction &callee = base[*next], &call = base[*next + 1];
    bool named = callee.op == Opcode::LoadGlobal || callee.op == Opcode::LoadVar;
    if (!named || callee.a >= chunk.names.size() || call.op != Opcode::Call || call.a != 1) return true;
    Convert convert = convert_named(chunk.names[callee.a]->text);
    if (convert == Convert::None) return true;
    step->convert = convert;
    step->callee = callee.a;
    step->callee_var = callee.op == Opcode::LoadVar;
    *next += 2;
    return true;
}

// A step's Step::by_power: its operand a power-of-two Int constant, as it
// is, that it divides by.
bool constant_power(const ChunkRuntime& runtime, const Instruction& load, const Step& step) {
    if (load.op != Opcode::LoadConst || step.convert != Convert::None || step.code < kDivCode - 1) return false;
    const Value& k = runtime.constants[load.a];
    return k.is(ValueTag::Int) && is_power_of_two(k.as_int());
}

// The longest chain at `i`, an operand and each operand after it applied
// to the result so far (`(s * A + C) % M`), with the store after it when
// there is one; false where it would save nothing.
bool run_at(const BytecodeChunk& chunk, const ChunkRuntime& runtime, size_t i, NumericRun* run) {
    const std::vector<Instruction>& base = runtime.base_code;
    NumericRun parsed;
    size_t j = i, arithmetic = 0;
    while (parsed.count < NumericRun::kMostSteps && j < base.size()) {
        Step step;
        size_t next = 0;
        if (!operand_at(chunk, runtime, j, &step, &next)) break;
        if (parsed.count == 0) {
            step.code = kLoad;
        } else {
            int op = next < base.size() ? arith_code(base[next].op) : -1;
            if (op < 0) break;
            step.code = static_cast<uint8_t>(op);
            step.by_power = constant_power(runtime, base[j], step);
            next += 1;
            arithmetic += 1;
        }
        parsed.steps[parsed.count++] = step;
        j = next;
    }
    for (size_t k = 0; k < parsed.count; ++k) {
        const Step& step = parsed.steps[k];
        parsed.calls += step.convert != Convert::None;
        parsed.names |= step.global || step.convert != Convert::None;
        parsed.load_vars |= step.load_var || step.callee_var;
    }
    if (j + 1 >= base.size()) return false;
    bool stored = (base[j].op == Opcode::StoreLocal || base[j].op == Opcode::DefineLocal) && base[j + 1].op == Opcode::Pop;
    // Fewer instructions than the loop's own runs would take: a converter,
    // or two steps (a chain's step built for its operators beats the stack
    // runs left on its places even where it pushes).
    if (parsed.count == 0 || (parsed.calls == 0 && arithmetic < 2)) return false;
    if (stored) {
        parsed.store = base[j].a + 1;
        j += 2;
    }
    parsed.length = static_cast<uint32_t>(j - i);
    *run = parsed;
    return true;
}

// The run's names looked up again: every operand's binding (or builtin)
// and every converter found under one epoch, each converter still the
// builtin of its name. False when they cannot be proved now; a converter's
// name that holds something else sends the run back to its instructions
// for good.
[[gnu::noinline]] bool prove_names(Vm& vm, NumericRun& run, const Instruction& at) {
    // Places are written as they are found: a proof that fails partway must
    // not leave an older epoch vouching for them.
    run.proof = 0;
    if (!globals_private(vm)) return false;
    uint64_t epoch = 0;
    uint8_t kind = 0;
    auto find = [&](uint32_t name) -> const GlobalSlot* {
        const GlobalSlot* slot = cached_global(vm, name);
        if (!slot) slot = resolve_global_again(vm, name);
        if (!slot || slot->epoch == 0 || (epoch != 0 && (slot->epoch != epoch || slot->epoch_kind != kind))) {
            return nullptr;
        }
        epoch = slot->epoch;
        kind = slot->epoch_kind;
        return slot;
    };
    for (size_t k = 0; k < run.count; ++k) {
        Step& step = run.steps[k];
        if (step.global) {
            const GlobalSlot* slot = find(step.index);
            if (!slot) return false;
            step.place = reinterpret_cast<uintptr_t>(slot->value);
        }
        if (step.convert == Convert::None) continue;
        const GlobalSlot* slot = find(step.callee);
        if (!slot) return false;
        bool builtin = !slot->binding && slot->value->is(ValueTag::NativeFunction);
        if (builtin) {
            const Vm::NativeSite& site = vm.native_site(*slot->value);
            builtin = site.kernel == converter_kernel(step.convert) && !site.grows;
        }
        if (!builtin) {
            vm.chunk->code[static_cast<size_t>(&at - vm.chunk->code.data())] = run.replaced;
            return false;
        }
    }
    run.proof = epoch;
    run.proof_kind = kind;
    return true;
}

// An operand as an Int, as its conversion leaves it.
[[gnu::always_inline]] inline bool int_operand(const Value& v, Convert convert, int64_t* out) {
    if (v.is(ValueTag::Int) && convert != Convert::ToFloat) [[likely]] {
        *out = v.as_int();
        return true;
    }
    if (!v.is(ValueTag::Float) || convert != Convert::ToInt) return false;
    *out = saturating_truncate(v.as_float());
    return true;
}

// An operand as a double: a Float (`floats`), or also an Int beside one.
[[gnu::always_inline]] inline bool float_operand(const Value& v, Convert convert, bool floats, double* out) {
    if (v.is(ValueTag::Float) && convert != Convert::ToInt) [[likely]] {
        *out = v.as_float();
        return true;
    }
    if (v.is(ValueTag::Int) && (convert == Convert::ToFloat || !floats)) {
        *out = static_cast<double>(v.as_int());
        return true;
    }
    if (!v.is(ValueTag::Float) || floats) return false;
    *out = static_cast<double>(saturating_truncate(v.as_float()));
    return true;
}

// `x op y` of Ints as the loop's steps compute it; false on an overflow or
// a divisor its handler reports.
[[gnu::always_inline]] inline bool int_step(uint8_t op, int64_t x, int64_t y, int64_t* out) {
    switch (op) {
        case 0: return !__builtin_add_overflow(x, y, out);
        case 1: return !__builtin_sub_overflow(x, y, out);
        case 2: return !__builtin_mul_overflow(x, y, out);
        default:
            if (y == 0 || (y == -1 && x == INT64_MIN)) return false;
            *out = op == kDivCode ? x / y : x % y;
            return true;
    }
}

// A number as the mixed way carries it: an Int, or a Float once either
// side of a step was one.
struct Number {
    bool is_float = false;
    int64_t i = 0;
    double f = 0;
};

bool number_operand(const Value& v, Convert convert, Number* out) {
    if (int64_t i; int_operand(v, convert, &i)) {
        *out = {false, i, 0};
        return true;
    }
    double f;
    if (!float_operand(v, convert, true, &f)) return false;
    *out = {true, 0, f};
    return true;
}

// `x = x op y`.
bool number_step(uint8_t op, Number& x, const Number& y) {
    if (!x.is_float && !y.is_float) return int_step(op, x.i, y.i, &x.i);
    double l = x.is_float ? x.f : static_cast<double>(x.i), r = y.is_float ? y.f : static_cast<double>(y.i);
    x.is_float = true;
    return double_arith(op, l, r, &x.f);
}

// The operand of `step` in a frame whose slots start at byte `slots`.
[[gnu::always_inline]] inline const Value& operand(const Step& step, uintptr_t slots) {
    return *reinterpret_cast<const Value*>(step.place + (step.in_slot ? slots : 0));
}

// Ints and Floats in any order, each step as the loop's own would take it.
bool number_run(const NumericRun& run, uintptr_t slots, Value* out) {
    Number result;
    for (size_t k = 0; k < run.count; ++k) {
        const Step& step = run.steps[k];
        Number y;
        if (!number_operand(operand(step, slots), step.convert, &y)) return false;
        if (step.code == kLoad) {
            result = y;
        } else if (!number_step(step.code, result, y)) {
            return false;
        }
    }
    *out = result.is_float ? Value::from_float(result.f) : Value::from_int(result.i);
    return true;
}

// The result where the run puts it (the slot, or the Null the loop pushed
// for it), and the builtin calls it stood for.
size_t put(Vm& vm, const NumericRun& run, Value* top, Value value) {
    if (run.store) {
        vm.locals[run.store - 1] = value;
        vm.locals_init[run.store - 1] = 1;
    } else {
        *top = value;
    }
    if (run.calls) add_runtime_counter(RuntimeCounter::VmCallOpcodes, run.calls);
    return run.length;
}

// The same where nothing is let go and nothing counted: false leaves it to
// `put`. A fast step calls nothing, so it saves no registers.
[[gnu::always_inline]] inline bool put_plainly(Vm& vm, const NumericRun& run, Value* top, Value value) {
    if (!run.store) {
        new (top) Value(value);  // over the pushed Null
        return true;
    }
    Value& slot = vm.locals[run.store - 1];
    if (slot.has_object()) return false;
    new (&slot) Value(value);
    vm.locals_init[run.store - 1] = 1;
    return true;
}

// An operator code the run's step reads, for a chain whose operators are
// not part of its shape.
constexpr uint8_t kAnyOp = 0xff;

template <uint8_t Op>
[[gnu::always_inline]] inline uint8_t code_of(const Step& step) {
    return Op == kAnyOp ? step.code : Op;
}

// The converters a chain has past its first operand: none, only to_float
// (which a Float result takes as it is), or any.
enum class Later : uint8_t { None, Widens, Any };

// `int_step` for a fast step: a divisor of 0 or -1 is numeric_run_again's,
// so one test covers both.
[[gnu::always_inline]] inline bool fast_int_step(uint8_t op, int64_t x, int64_t y, int64_t* out) {
    if (op < kDivCode - 1) return int_step(op, x, y, out);  // + - *
    if (static_cast<uint64_t>(y) + 1 <= 1) return false;
    *out = op == kDivCode ? x / y : x % y;
    return true;
}

// `result op operand` of step K, an Int (converted only where the run
// converts after its first operand).
template <size_t K, Later Converts, uint8_t Op>
[[gnu::always_inline]] inline bool int_with(const NumericRun& run, uintptr_t slots, int64_t* result) {
    const Step& step = run.steps[K];
    constexpr uint8_t kMod = kDivCode - 1;
    if constexpr (Op == kDivCode || Op == kMod || Op == kAnyOp) {
        if (step.by_power) {
            int64_t b = operand(step, slots).as_int();
            *result = code_of<Op>(step) == kDivCode ? power_quotient(*result, b) : power_remainder(*result, b);
            return true;
        }
    }
    const Value& v = operand(step, slots);
    // A Float cut by to_int is numeric_run_again's: its cut is a call.
    if (!v.is(ValueTag::Int) || (Converts != Later::None && step.convert == Convert::ToFloat)) return false;
    return fast_int_step(code_of<Op>(step), *result, v.as_int(), result);
}

// The same of a Float result and an Int or Float operand.
template <size_t K, Later Converts, uint8_t Op>
[[gnu::always_inline]] inline bool float_with(const NumericRun& run, uintptr_t slots, double* result) {
    const Step& step = run.steps[K];
    const Value& v = operand(step, slots);
    double y;
    if (v.is(ValueTag::Float) && !(Converts == Later::Any && step.convert == Convert::ToInt)) [[likely]] {
        y = v.as_float();
    } else if (v.is(ValueTag::Int)) {
        y = static_cast<double>(v.as_int());
    } else {
        return false;
    }
    return double_arith(code_of<Op>(step), *result, y, result);
}

// A chain of N operands, each after the first applied to the result so
// far (`(s * A + C) % M`), its steps unrolled: an Int first taking Ints all
// the way, a Float first taking Floats. Ops holds the operators of a shape
// compiled in, or kAnyOp for each when they are read from the run. Anything
// else, and names not proved for the globals' epoch, are numeric_run_again's.
template <size_t N, Later Converts, uint8_t... Ops>
size_t chain(Vm& vm, const NumericRun& run, Value* top) {
    static_assert(sizeof...(Ops) == N - 1);
    if (run.names) {
        if (run.load_vars && !names_mean_globals(vm)) return 0;
        if (run.proof != vm.globals->environment.epoch_at(run.proof_kind) || !globals_private(vm)) return 0;
        if (run.calls && runtime_measurements_active()) return 0;
    }
    auto slots = reinterpret_cast<uintptr_t>(vm.locals);
    const Step& first = run.steps[0];
    const Value& x = operand(first, slots);
    constexpr uint8_t kOps[] = {Ops..., 0};
    if (x.is(ValueTag::Int) && first.convert != Convert::ToFloat) {
        int64_t i = x.as_int();
        bool done = [&]<size_t... K>(std::index_sequence<K...>) {
            return (int_with<K + 1, Converts, kOps[K]>(run, slots, &i) && ...);
        }(std::make_index_sequence<N - 1>{});
        if (done && put_plainly(vm, run, top, Value::from_int(i))) return run.length;
    } else if (x.is(ValueTag::Float) ? first.convert != Convert::ToInt
                                     : x.is(ValueTag::Int) && first.convert == Convert::ToFloat) {
        double f = x.is(ValueTag::Float) ? x.as_float() : static_cast<double>(x.as_int());
        bool done = [&]<size_t... K>(std::index_sequence<K...>) {
            return (float_with<K + 1, Converts, kOps[K]>(run, slots, &f) && ...);
        }(std::make_index_sequence<N - 1>{});
        if (done && put_plainly(vm, run, top, Value::from_float(f))) return run.length;
    }
    return 0;
}

using RunStep = size_t (*)(Vm&, const NumericRun&, Value*);

// How many operator codes there are (local_runs.hpp's arith_code).
constexpr size_t kOpCodes = kDivCode + 1;

// The chain of N operands whose operators are the digits of Shape in base
// kOpCodes, the first operator lowest.
template <size_t N, Later Converts, size_t Shape, size_t... K>
constexpr RunStep shaped(std::index_sequence<K...>) {
    constexpr size_t kPowers[] = {1, kOpCodes, kOpCodes * kOpCodes, 0};
    return chain<N, Converts, static_cast<uint8_t>(Shape / kPowers[K] % kOpCodes)...>;
}

template <size_t N, Later Converts, size_t... Shape>
constexpr std::array<RunStep, sizeof...(Shape)> shaped_table(std::index_sequence<Shape...>) {
    return {shaped<N, Converts, Shape>(std::make_index_sequence<N - 1>{})...};
}

constexpr size_t shapes_of(size_t n) { return n <= 1 ? 1 : kOpCodes * shapes_of(n - 1); }

// A step for each order of operators of N operands.
template <size_t N, Later Converts>
constexpr auto kShaped = shaped_table<N, Converts>(std::make_index_sequence<shapes_of(N)>{});

// The unshaped chain of N operands.
template <size_t N, Later Converts, size_t... K>
constexpr RunStep unshaped(std::index_sequence<K...>) {
    return chain<N, Converts, (static_cast<void>(K), kAnyOp)...>;
}

template <Later Converts, size_t... N>
constexpr std::array<RunStep, sizeof...(N)> unshaped_table(std::index_sequence<N...>) {
    return {unshaped<N + 1, Converts>(std::make_index_sequence<N>{})...};
}

template <Later Converts>
constexpr auto kChains = unshaped_table<Converts>(std::make_index_sequence<NumericRun::kMostSteps>{});

// The fast step for a run's operators and its converters past its first
// operand: shaped for the commonest chains, of up to four operands (three
// where they widen), converting nothing to an Int past the first.
RunStep step_for(const NumericRun& run) {
    Later converts = Later::None;
    size_t shape = 0;
    for (size_t k = run.count - 1; k >= 1; --k) {
        shape = shape * kOpCodes + run.steps[k].code;
        if (run.steps[k].convert == Convert::ToInt) converts = Later::Any;
        if (run.steps[k].convert == Convert::ToFloat && converts == Later::None) converts = Later::Widens;
    }
    switch (converts == Later::Any ? 0 : run.count) {
        case 2: return converts == Later::None ? kShaped<2, Later::None>[shape] : kShaped<2, Later::Widens>[shape];
        case 3: return converts == Later::None ? kShaped<3, Later::None>[shape] : kShaped<3, Later::Widens>[shape];
        case 4:
            if (converts == Later::None) return kShaped<4, Later::None>[shape];
            break;
        default: break;
    }
    switch (converts) {
        case Later::None: return kChains<Later::None>[run.count - 1];
        case Later::Widens: return kChains<Later::Widens>[run.count - 1];
        default: return kChains<Later::Any>[run.count - 1];
    }
}

}  // namespace

size_t numeric_run_again(Vm& vm, NumericRun& run, const Instruction& at, Value* top) {
    if (run.names) {
        if (run.load_vars && !names_mean_globals(vm)) return 0;
        bool proved = run.proof == vm.globals->environment.epoch_at(run.proof_kind) && globals_private(vm);
        // A run whose globals' epoch keeps moving (a top-level loop over a
        // generator, whose steps label the globals) costs more proved than
        // its loads do: they take its place.
        if (!proved && ++run.proofs > kMostProofs) {
            vm.chunk->code[static_cast<size_t>(&at - vm.chunk->code.data())] = run.replaced;
            return 0;
        }
        if (!proved && !prove_names(vm, run, at)) return 0;
    }
    Value value;
    if (!number_run(run, reinterpret_cast<uintptr_t>(vm.locals), &value)) {
        // Values the run does not take: its instructions from now on.
        vm.chunk->code[static_cast<size_t>(&at - vm.chunk->code.data())] = run.replaced;
        return 0;
    }
    return put(vm, run, top, value);
}

void mark_numeric_runs(const BytecodeChunk& chunk, ChunkRuntime& runtime) {
    const std::vector<Instruction>& base = runtime.base_code;
    std::vector<Instruction>& code = runtime.code;
    for (size_t i = 0; i < base.size() && i < code.size(); ++i) {
        // A slot argument's call of a converter never enters a function:
        // its run would give the load back.
        bool slot_args = static_cast<uint8_t>(code[i].op) == vm_kind::SlotArgsCall && code[i].d == 1;
        if (!(code[i] == base[i]) && !slot_args) continue;
        NumericRun run;
        if (!run_at(chunk, runtime, i, &run)) continue;
        if (slot_args && run.steps[0].convert == Convert::None) continue;
        run.replaced = base[i];
        run.step = step_for(run);
        code[i] = Instruction(static_cast<Opcode>(vm_kind::NumericRun), runtime.numeric_runs.size(), run.calls,
                              run.store == 0, 0);
        runtime.numeric_runs.push_back(run);
        i += run.length - 1;
    }
}

}  // namespace zorv
