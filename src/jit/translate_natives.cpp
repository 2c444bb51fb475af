// Builtin calls (native_calls.hpp): the load of the name checks it and
// pushes a marker; the call spills the arguments and the helper answers
// a word of the site's kind, or leaves through the call's outcome exit.
// The bitwise builtins of Int words cost no call: the code computes them
// as their kernel does.
#include <set>
#include <string_view>

#include "jit/global_call_values.hpp"
#include "jit/helpers.hpp"
#include "jit/native_calls.hpp"
#include "jit/site_kinds.hpp"
#include "jit/translation.hpp"

namespace zorv {

namespace x86 = asmjit::x86;
using O = Opcode;

namespace {

enum class Bitwise : uint8_t { None, And, Or, Xor, Not, Shl, Shr };

Bitwise bitwise_of(const std::string& name) {
    if (name == "bit_and") return Bitwise::And;
    if (name == "bit_or") return Bitwise::Or;
    if (name == "bit_xor") return Bitwise::Xor;
    if (name == "bit_not") return Bitwise::Not;
    if (name == "bit_shl") return Bitwise::Shl;
    if (name == "bit_shr") return Bitwise::Shr;
    return Bitwise::None;
}

// Whether the call's arguments are the Int words the inline form takes.
bool inline_bitwise(const TranslationState& s, Bitwise op, size_t argc) {
    size_t want = op == Bitwise::Not ? 1 : 2;
    if (op == Bitwise::None || argc != want || s.stack.size() < argc) return false;
    for (size_t i = s.stack.size() - argc; i < s.stack.size(); ++i)
        if (s.stack[i].kind != EntryKind::Int) return false;
    return true;
}

// A shift amount read as unsigned above 63 goes back before the load:
// the VM makes the call and raises the native's error.
void emit_bitwise(TranslationState& s, size_t pc, Bitwise op) {
    auto& cc = s.cc;
    asmjit::Label exit = op == Bitwise::Shl || op == Bitwise::Shr ? side_exit(s, pc - 1) : asmjit::Label();
    StackEntry right = s.stack.back();
    if (op != Bitwise::Not) s.stack.pop_back();
    StackEntry left = s.stack.back();
    s.stack.pop_back();
    StackEntry out = new_entry(s, EntryKind::Int);
    cc.mov(out.reg, entry_value(s, left));
    switch (op) {
        case Bitwise::And: cc.and_(out.reg, entry_value(s, right)); break;
        case Bitwise::Or: cc.or_(out.reg, entry_value(s, right)); break;
        case Bitwise::Xor: cc.xor_(out.reg, entry_value(s, right)); break;
        case Bitwise::Not: cc.not_(out.reg); break;
        default: {
            x86::Gp amount = cc.newInt64();
            cc.mov(amount, entry_value(s, right));
            cc.cmp(amount, asmjit::imm(63));
            cc.ja(exit);
            if (op == Bitwise::Shl) cc.shl(out.reg, amount.r8());
            else cc.sar(out.reg, amount.r8());
            break;
        }
    }
    s.stack.push_back(out);
}

// Builtins whose result is one word kind for every argument they accept
// (the numbers' functions answer Floats, even of Ints): a site met for
// the first time starts with it, and spends no compilation learning it
// (a loop's recompilations are few).
int64_t fixed_result_kind(const std::string& name) { return jit_float_result_builtin(name) ? kWordFloat : kSiteMixed; }

// `for x in f(...)` at the builtin's Call `call`: the iterable's load and
// Call(1), then the store into the loop's own slot, kept in the frame.
bool iterable_after(const TranslationState& s, size_t call) {
    const auto& code = s.chunk.instructions;
    if (!fusable_run(s, call, 4)) return false;
    const Instruction& load = code[call + 1];
    const Instruction& store = code[call + 3];
    bool named = (load.op == O::LoadVar || load.op == O::LoadGlobal) && load.a < s.chunk.names.size() &&
                 s.chunk.names[load.a]->text == kForIterableName;
    bool stores = store.op == O::DefineLocal || (store.op == O::StoreLocal && mutable_slot_binding(s.chunk, store.a));
    return named && code[call + 2].op == O::Call && code[call + 2].a == 1 && stores && code[call + 4].op == O::Pop &&
           !s.var_of_slot.count(store.a) && s.builtin_checks.count(kForIterableName);
}

// The call of a native entry's helper that takes the callee, its
// arguments and one operand more (`last`), with the outcome checked.
void call_native_helper(TranslationState& s, const void* helper, Value* callee, const std::string& name, size_t argc,
                        const SpilledArguments& args, asmjit::Operand last, const x86::Gp& out, asmjit::Label outcome) {
    call_helper(s, helper,
                {s.ctx, asmjit::imm(reinterpret_cast<uint64_t>(callee)), asmjit::imm(reinterpret_cast<uint64_t>(&name)),
                 asmjit::imm(static_cast<int64_t>(argc)), args.address, asmjit::imm(args.kinds), last},
                &out);
    check_exit_code(s, outcome);
}

// Words, or Values borrowed where they lie: what the native entry takes.
bool top_arguments(const TranslationState& s, size_t count) {
    if (s.stack.size() < count) return false;
    for (size_t i = s.stack.size() - count; i < s.stack.size(); ++i) {
        EntryKind kind = s.stack[i].kind;
        if (!scalar_kind(kind) && kind != EntryKind::Slot && kind != EntryKind::Place) return false;
    }
    return true;
}

// `Call; DefineLocal r (or StoreLocal r); Pop` of a slot kept in the
// frame: the result goes there as the Value it is, word or not.
bool result_into_slot(const TranslationState& s, size_t call) {
    std::optional<uint32_t> slot = jit_slot_store_at(s.chunk, call + 1);
    return slot && fusable_run(s, call, 2) && !s.var_of_slot.count(*slot) && jit_in_frame_slot(s, *slot);
}

// `let [a, b] = f(x)` of a builtin `f`: the parts bound straight from its
// result, as a global function's call binds them (translate_call_values.cpp).
bool parts_taken(TranslationState& s, size_t pc, Value* callee, const std::string& name, size_t argc,
                 const SpilledArguments& args, asmjit::Label outcome) {
    if (!jit_parts_bind_registers(s, pc)) return false;
    const void* helper = reinterpret_cast<const void*>(&jit_call_native_into_items);
    std::vector<EntryKind> kinds;
    const int64_t* plan = jit_parts_plan(s, pc, kinds, helper);
    if (!plan) return false;
    auto& cc = s.cc;
    x86::Mem parts = cc.newStack(static_cast<uint32_t>(8 * kinds.size()), 8);
    x86::Gp out = cc.newIntPtr();
    cc.lea(out, parts);
    x86::Gp done = cc.newInt64();
    call_helper(s, helper,
                {s.ctx, asmjit::imm(reinterpret_cast<uint64_t>(callee)), asmjit::imm(reinterpret_cast<uint64_t>(&name)),
                 asmjit::imm(static_cast<int64_t>(argc)), args.address, asmjit::imm(args.kinds),
                 asmjit::imm(reinterpret_cast<uint64_t>(plan)), out},
                &done);
    check_exit_code(s, outcome);
    jit_bind_parts(s, pc, kinds, parts);
    s.fused = kItemBindLength * kinds.size() + 1;
    return true;
}

}  // namespace

bool emit_native_load(TranslationState& s, size_t pc, const std::string& name, bool global_only) {
    const auto& code = s.chunk.instructions;
    if (frameless(s.mode) || !s.natives || pc + 1 >= s.end || s.blocks.count(pc + 1)) return false;
    if (!s.builtin_checks.count(name)) return false;
    static const JitCalleeLookup kNoLookup;
    if (!jit_native_call_site(s.chunk, pc + 1, s.callee_lookup ? *s.callee_lookup : kNoLookup)) return false;
    size_t argc = code[pc + 1].a;
    if (!top_arguments(s, argc)) return false;
    asmjit::Label exit = side_exit(s, pc);
    if (!emit_builtin_check(s, name, global_only, exit)) return false;
    // The iterable's builtin too, before the call that cannot be undone.
    if (iterable_after(s, pc + 1)) {
        const Instruction& load = code[pc + 2];
        emit_builtin_check(s, s.chunk.names[load.a]->text, load.op == O::LoadGlobal, exit);
    }
    StackEntry marker;
    marker.kind = EntryKind::Callee;
    marker.native = &name;
    s.stack.push_back(marker);
    return true;
}

void emit_native_call(TranslationState& s, size_t pc) {
    const std::string& name = *s.stack.back().native;
    s.stack.pop_back();
    size_t argc = s.chunk.instructions[pc].a;
    if (Bitwise op = bitwise_of(name); inline_bitwise(s, op, argc)) {
        emit_bitwise(s, pc, op);
        return;
    }
    SpilledArguments args = spill_call_arguments(s, s.stack.size() - argc, argc);
    asmjit::Label outcome = call_outcome_exit(s, pc);
    Value* callee = &(*s.natives)[name];
    if (iterable_after(s, pc)) {
        asmjit::Imm to = asmjit::imm(static_cast<int64_t>(s.chunk.instructions[pc + 3].a));
        call_native_helper(s, reinterpret_cast<const void*>(&jit_call_native_into_iterable), callee, name, argc, args,
                           to, s.cc.newInt64(), outcome);
        s.fused = 4;
        return;
    }
    if (s.value_call_at == static_cast<int64_t>(pc)) {
        // A struct run's field: the result held in the next free temporary.
        StackEntry out = new_entry(s, EntryKind::Place);
        out.temp = static_cast<int>(jit_temps_held(s));
        call_native_helper(s, reinterpret_cast<const void*>(&jit_call_native_into_temp), callee, name, argc, args,
                           asmjit::imm(out.temp), out.reg, outcome);
        s.stack.push_back(out);
        return;
    }
    if (parts_taken(s, pc, callee, name, argc, args, outcome)) return;
    if (result_into_slot(s, pc)) {
        asmjit::Imm to = asmjit::imm(static_cast<int64_t>(s.chunk.instructions[pc + 1].a));
        call_native_helper(s, reinterpret_cast<const void*>(&jit_call_native_into_slot), callee, name, argc, args, to,
                           s.cc.newInt64(), outcome);
        s.fused = 2;
        return;
    }
    guess_site_kind(s, pc, fixed_result_kind(name));
    EntryKind kind = site_kind(s, pc);
    StackEntry out = new_entry(s, kind);
    call_helper(s, reinterpret_cast<const void*>(&jit_call_native),
                {s.ctx, asmjit::imm(reinterpret_cast<uint64_t>(callee)), asmjit::imm(reinterpret_cast<uint64_t>(&name)),
                 asmjit::imm(static_cast<int64_t>(argc)), args.address, asmjit::imm(args.kinds),
                 asmjit::imm(reinterpret_cast<uint64_t>(site_cell(s, pc))), asmjit::imm(static_cast<int64_t>(kind))},
                &out.reg);
    check_exit_code(s, outcome);
    s.stack.push_back(out);
}

}  // namespace zorv
