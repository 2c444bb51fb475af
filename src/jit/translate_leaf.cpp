// Calls of leaf callees (leaf_calls.hpp) from compiled code: the callee's
// name is checked once until something may rebind names, the arguments go
// to its code as words, and a leaf that fails hands the same call to the
// VM, which runs it from the start.
#include "jit/helpers.hpp"
#include "jit/struct_refills.hpp"
#include "jit/translation.hpp"

namespace zorv {

namespace x86 = asmjit::x86;
using O = Opcode;

namespace {

// The callee a LoadVar or LoadGlobal before a Call guesses to, when its
// body can be a leaf with that many arguments.
ChunkRef leaf_callee(const TranslationState& s, size_t pc) {
    const auto& code = s.chunk.instructions;
    if (frameless(s.mode) || !s.leaves || !s.callee_lookup || pc + 1 >= s.end) return {};
    const Instruction& load = code[pc];
    if ((load.op != O::LoadVar && load.op != O::LoadGlobal) || load.a >= s.chunk.names.size()) return {};
    if (code[pc + 1].op != O::Call || code[pc + 1].a > 16) return {};
    ChunkRef callee = (*s.callee_lookup)(s.chunk.names[load.a]->text);
    if (!callee || callee->params.size() != code[pc + 1].a || !jit_leaf_body(*callee)) return {};
    return callee;
}

const std::string& load_name(const TranslationState& s, const Instruction& load) { return s.chunk.names[load.a]->text; }

// Branches to `exit` unless the name still means the leaf's function.
void check_leaf(TranslationState& s, const Instruction& load, const JitLeafCode& leaf, asmjit::Label exit) {
    auto& cc = s.cc;
    x86::Mem word = s.leaf_checks.at(load_name(s, load));
    asmjit::Label checked = cc.newLabel();
    cc.cmp(word, asmjit::imm(0));
    cc.jne(checked);
    x86::Gp found = cc.newInt64();
    call_helper(s, reinterpret_cast<const void*>(&jit_names_leaf_operand),
                {s.ctx, asmjit::imm(reinterpret_cast<uint64_t>(&load_name(s, load))), asmjit::imm(load.a),
                 asmjit::imm(load.op == O::LoadGlobal ? 1 : 0), asmjit::imm(reinterpret_cast<uint64_t>(&leaf))},
                &found);
    cc.test(found, found);
    cc.jz(exit);
    cc.mov(word, asmjit::imm(1));
    cc.bind(checked);
}

}  // namespace

void emit_leaf_check(TranslationState& s, const Instruction& load, const JitLeafCode& leaf, asmjit::Label exit) {
    check_leaf(s, load, leaf, exit);
}

uint64_t leaf_kinds_key(const std::vector<EntryKind>& kinds) {
    uint64_t key = kinds.size();
    for (size_t i = 0; i < kinds.size(); ++i) key |= static_cast<uint64_t>(kinds[i]) << (8 + 3 * i);
    return key;
}

void plan_leaf_checks(TranslationState& s) {
    const auto& code = s.chunk.instructions;
    for (size_t pc = s.start; pc + 1 < s.end; ++pc) {
        // Every leaf load is a name's load or has its Call within two (three
        // for a method read from a field).
        bool near_call = code[pc + 1].op == O::Call || (pc + 2 < code.size() && code[pc + 2].op == O::Call) ||
                         jit_slot_field_method_at(s.chunk, pc);
        if (!near_call && code[pc].op != O::LoadVar && code[pc].op != O::LoadGlobal) continue;
        // A method leaf's check is of the method's own name, "T.m".
        ChunkRef method = method_leaf_callee(s, pc);
        if (!method) method = element_method_leaf_callee(s, pc);
        if (!method) method = field_method_leaf_callee(s, pc);
        if (!method && !leaf_callee(s, pc) && !jit_pushed_leaf_callee(s, pc)) continue;
        const std::string& name = method ? *method->name : load_name(s, s.chunk.instructions[pc]);
        if (s.leaf_checks.count(name)) continue;
        x86::Mem word = s.cc.newStack(8, 8);
        word.setSize(8);
        s.leaf_checks.emplace(name, word);
    }
}

bool emit_leaf_load(TranslationState& s, size_t pc, const Instruction& ins) {
    if (s.blocks.count(pc + 1)) return false;
    ChunkRef callee = leaf_callee(s, pc);
    if (!callee || !s.leaf_checks.count(load_name(s, ins))) return false;
    size_t argc = callee->params.size();
    if (s.stack.size() < argc) return false;
    std::vector<EntryKind> kinds;
    for (size_t i = s.stack.size() - argc; i < s.stack.size(); ++i) {
        if (!scalar_kind(s.stack[i].kind)) return false;
        kinds.push_back(s.stack[i].kind);
    }
    auto found = s.leaves->find({callee.get(), leaf_kinds_key(kinds)});
    if (found == s.leaves->end()) {
        s.leaf_wants.emplace_back(callee, leaf_kinds_key(kinds));
        return false;
    }
    if (found->second.inline_only && !jit_inlines_leaf_here(s, found->second)) {
        s.leaf_wants.emplace_back(callee, leaf_kinds_key(kinds));
        return false;
    }
    if ((!found->second.code && !found->second.inline_only) || found->second.result_kind == kWordValue) return false;
    check_leaf(s, ins, found->second, side_exit(s, pc));
    StackEntry marker;
    marker.kind = EntryKind::Callee;
    marker.leaf = &found->second;
    marker.leaf_load = &s.chunk.instructions[pc];
    s.stack.push_back(marker);
    return true;
}

void emit_leaf_call(TranslationState& s, size_t pc) {
    auto& cc = s.cc;
    const StackEntry marker = s.stack.back();
    s.stack.pop_back();
    if (emit_inline_leaf_call(s, pc, marker)) return;
    const JitLeafCode& leaf = *marker.leaf;
    const Instruction& load = *marker.leaf_load;
    bool method = marker.method_slot >= 0;
    // Before the load (a method's: its receiver's), should the callee no
    // longer resolve when it is asked again.
    asmjit::Label reload = side_exit(s, method ? pc - 2 : pc - 1);
    size_t argc = leaf.argc;
    SpilledArguments args = spill_call_arguments(s, s.stack.size() - argc, argc);
    asmjit::Label outcome = call_outcome_exit(s, pc);
    // A struct the leaf returns goes into the slot the call's result is
    // stored in (the StoreLocal and Pop after it).
    bool value = leaf.result_kind == kWordValue;
    auto to = value ? static_cast<int64_t>(s.chunk.instructions[pc + 1].a) : 0;
    StackEntry out = value ? StackEntry{} : new_entry(s, static_cast<EntryKind>(leaf.result_kind));
    x86::Gp word = value ? cc.newInt64() : out.reg;
    asmjit::Label through_vm = cc.newLabel();
    if (method) emit_method_receiver_guard(s, marker, through_vm);
    if (value) emit_slot_struct_into(s, &leaf, to);
    call_helper(s, leaf.code, {s.ctx, args.address}, &word);
    if (value) emit_struct_into_reset(s);
    asmjit::Label done = cc.newLabel();
    cc.cmp(context_word(s, context_offset_exit_code()), 0);
    if (value) {
        asmjit::Label failed = cc.newLabel();
        cc.jne(failed);
        // The leaf wrote its struct into the slot's own record.
        emit_refilled_or_stored(s, word, done, reinterpret_cast<const void*>(&jit_returned_into_slot),
                                {s.ctx, asmjit::imm(to)}, outcome);
        cc.jmp(done);
        cc.bind(failed);
    } else {
        cc.je(done);
    }
    // The leaf failed a check: the VM makes the call, with its errors.
    cc.bind(through_vm);
    cc.mov(context_word(s, context_offset_exit_code()), 0);
    x86::Gp handle = cc.newInt64();
    if (method) {
        const Instruction& read = s.chunk.instructions[pc - 1];
        call_helper(s, reinterpret_cast<const void*>(&jit_load_method),
                    {s.ctx, asmjit::imm(static_cast<int64_t>(marker.method_slot)),
                     asmjit::imm(reinterpret_cast<uint64_t>(&s.chunk.names[read.a])),
                     asmjit::imm(reinterpret_cast<uint64_t>(field_site(s, pc - 1)))},
                    &handle);
    } else {
        const std::string* name = &load_name(s, load);
        asmjit::Imm global_only = asmjit::imm(load.op == O::LoadGlobal ? 1 : 0);
        call_helper(s, reinterpret_cast<const void*>(&jit_load_callee),
                    {s.ctx, asmjit::imm(reinterpret_cast<uint64_t>(name)), global_only,
                     asmjit::imm(static_cast<int64_t>(load.a))},
                    &handle);
    }
    check_exit_code(s, reload);
    if (value) {
        call_helper(s, reinterpret_cast<const void*>(&jit_call_into_slot),
                    {s.ctx, handle, asmjit::imm(static_cast<int64_t>(argc)), args.address, asmjit::imm(args.kinds),
                     asmjit::imm(to)},
                    &word);
    } else {
        call_helper(s, reinterpret_cast<const void*>(&jit_call_callee_kind),
                    {s.ctx, handle, asmjit::imm(static_cast<int64_t>(argc)), args.address, asmjit::imm(args.kinds),
                     asmjit::imm(0), asmjit::imm(leaf.result_kind)},
                    &out.reg);
    }
    // The callee the VM ran may have rebound any name.
    forget_builtin_checks(s);
    check_exit_code(s, outcome);
    cc.bind(done);
    if (value) s.fused = 2;
    else s.stack.push_back(out);
}

void leaf_struct_return(TranslationState& s, size_t pc, size_t count) {
    auto& cc = s.cc;
    s.terminated = true;
    s.fused = 1;
    if (!s.leaf_unit || (s.leaf_result >= 0 && s.leaf_result != kWordValue)) {
        cc.jmp(s.direct_fail);
        return;
    }
    s.leaf_result = kWordValue;
    emit_leaf_refill(s, pc, count);
    SpilledArguments fields = spill_call_arguments(s, s.stack.size() - count, count);
    x86::Gp made = cc.newInt64();
    call_helper(s, reinterpret_cast<const void*>(&jit_leaf_new_struct),
                {s.ctx, fields.address, asmjit::imm(count), asmjit::imm(fields.kinds),
                 asmjit::imm(reinterpret_cast<uint64_t>(s.leaf_unit)), asmjit::imm(pc)},
                &made);
    cc.test(made, made);
    cc.jz(s.direct_fail);
    cc.ret(made);
}

void leaf_return(TranslationState& s, const StackEntry* value) {
    if (!value || !scalar_kind(value->kind)) {
        s.cc.jmp(s.direct_fail);
        return;
    }
    auto kind = static_cast<int64_t>(value->kind);
    if (s.leaf_result < 0) s.leaf_result = kind;
    if (kind != s.leaf_result) {
        s.cc.jmp(s.direct_fail);
        return;
    }
    if (s.inline_out) {
        inline_leaf_return(s, *value);
        return;
    }
    s.cc.ret(entry_value(s, *value));
}

}  // namespace zorv
