// Builtin calls (native_calls.hpp): the load of the name checks it and
// pushes a marker; the call spills the arguments and the helper answers
// a word of the site's kind, or leaves through the call's outcome exit.
// The bitwise builtins of Int words cost no call: the code computes them
// as their kernel does.
#include <set>
#include <string_view>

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

}  // namespace

bool emit_native_load(TranslationState& s, size_t pc, const std::string& name, bool global_only) {
    const auto& code = s.chunk.instructions;
    if (frameless(s.mode) || !s.natives || pc + 1 >= s.end || s.blocks.count(pc + 1)) return false;
    if (!s.builtin_checks.count(name)) return false;
    static const JitCalleeLookup kNoLookup;
    if (!jit_native_call_site(s.chunk, pc + 1, s.callee_lookup ? *s.callee_lookup : kNoLookup)) return false;
    size_t argc = code[pc + 1].a;
    if (!top_scalars(s, argc)) return false;
    if (!emit_builtin_check(s, name, global_only, side_exit(s, pc))) return false;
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
    guess_site_kind(s, pc, fixed_result_kind(name));
    EntryKind kind = site_kind(s, pc);
    StackEntry out = new_entry(s, kind);
    Value* callee = &(*s.natives)[name];
    call_helper(s, reinterpret_cast<const void*>(&jit_call_native),
                {s.ctx, asmjit::imm(reinterpret_cast<uint64_t>(callee)), asmjit::imm(reinterpret_cast<uint64_t>(&name)),
                 asmjit::imm(static_cast<int64_t>(argc)), args.address, asmjit::imm(args.kinds),
                 asmjit::imm(reinterpret_cast<uint64_t>(site_cell(s, pc))), asmjit::imm(static_cast<int64_t>(kind))},
                &out.reg);
    check_exit_code(s, outcome);
    s.stack.push_back(out);
}

}  // namespace zorv
