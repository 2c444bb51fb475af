// Builtin calls (native_calls.hpp): the load of the name checks it and
// pushes a marker; the call spills the arguments and the helper answers
// a word of the site's kind, or leaves through the call's outcome exit.
#include "jit/helpers.hpp"
#include "jit/native_calls.hpp"
#include "jit/translation.hpp"

namespace zorv {

namespace x86 = asmjit::x86;
using O = Opcode;

namespace {

bool scalar(EntryKind kind) { return kind == EntryKind::Int || kind == EntryKind::Bool || kind == EntryKind::Float; }

}  // namespace

bool emit_native_load(TranslationState& s, size_t pc, const std::string& name, bool global_only) {
    const auto& code = s.chunk.instructions;
    if (frameless(s.mode) || !s.natives || pc + 1 >= s.end || s.blocks.count(pc + 1)) return false;
    if (!s.builtin_checks.count(name)) return false;
    static const JitCalleeLookup kNoLookup;
    if (!jit_native_call_site(s.chunk, pc + 1, s.callee_lookup ? *s.callee_lookup : kNoLookup)) return false;
    size_t argc = code[pc + 1].a;
    if (s.stack.size() < argc) return false;
    for (size_t i = s.stack.size() - argc; i < s.stack.size(); ++i)
        if (!scalar(s.stack[i].kind)) return false;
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
    SpilledArguments args = spill_call_arguments(s, s.stack.size() - argc, argc);
    asmjit::Label outcome = call_outcome_exit(s, pc);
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
