// `a = push(a, f(args))` for an array in a frame slot and a global
// function f called with words: the call runs as a global call from
// compiled code does, and its result, whatever it is (a struct, say), goes
// onto the array where it lies, as the VM's in-place push puts it, with no
// exit in between. An f whose body can be a leaf returning a struct
// literal runs as that leaf, with no frame; a leaf that fails makes the
// call as above. The array's load is a borrowed entry until then, so an
// exit on the way hands the VM a copy of it below the stack as it was.
#include "jit/helpers.hpp"
#include "jit/inline_builtins.hpp"
#include "jit/translation.hpp"

namespace zorv {

namespace x86 = asmjit::x86;
using O = Opcode;

namespace {

// Argument runs longer than this are left alone.
constexpr size_t kLongest = 16;

bool pushes_by_name(const BytecodeChunk& chunk, const Instruction& load) {
    if ((load.op != O::LoadVar && load.op != O::LoadGlobal) || load.a >= chunk.names.size()) return false;
    const std::string& name = chunk.names[load.a]->text;
    return name == "push" || name == "append";
}

// Whether the load at `at` is the callee of `height` arguments, and the
// push of its result into slot `slot` follows: Call, the push's name,
// Call(2), StoreLocal slot, Pop.
bool pushed_call_at(const BytecodeChunk& chunk, size_t at, int64_t height, uint32_t slot) {
    const auto& code = chunk.instructions;
    const Instruction& load = code[at];
    if ((load.op != O::LoadVar && load.op != O::LoadGlobal) || load.a >= chunk.names.size()) return false;
    if (pushes_by_name(chunk, load) || at + 5 >= code.size()) return false;
    return code[at + 1].op == O::Call && static_cast<int64_t>(code[at + 1].a) == height &&
           pushes_by_name(chunk, code[at + 2]) && code[at + 3].op == O::Call && code[at + 3].a == 2 &&
           code[at + 4].op == O::StoreLocal && code[at + 4].a == slot && code[at + 5].op == O::Pop;
}

// Whether the top `count` entries are words or borrowed frame slots, as a
// global call takes them.
bool call_arguments(const TranslationState& s, size_t count) {
    if (s.stack.size() < count) return false;
    for (size_t i = s.stack.size() - count; i < s.stack.size(); ++i)
        if (!scalar_kind(s.stack[i].kind) && s.stack[i].kind != EntryKind::Slot) return false;
    return true;
}

// The arguments' code, instruction by instruction as the walk runs it:
// false when some instruction had none or the stack did not grow by `argc`.
bool translate_arguments(TranslationState& s, size_t from, size_t to, size_t argc) {
    size_t height = s.stack.size();
    for (size_t i = from; i < to && !s.terminated; ++i) {
        if (!translate_instruction(s, i).ok() || s.fused) return false;
    }
    return !s.terminated && s.stack.size() == height + argc && call_arguments(s, argc);
}

// The leaf code compiled for the call's argument kinds when f guesses to
// a struct-returning leaf (null: none yet, asked for).
const JitLeafCode* pushed_leaf(TranslationState& s, size_t at, size_t argc) {
    ChunkRef callee = jit_pushed_leaf_callee(s, at);
    const std::string& name = s.chunk.names[s.chunk.instructions[at].a]->text;
    if (!callee || !s.leaves || !s.leaf_checks.count(name) || s.stack.size() < argc) return nullptr;
    std::vector<EntryKind> kinds;
    for (size_t i = s.stack.size() - argc; i < s.stack.size(); ++i) {
        if (!scalar_kind(s.stack[i].kind)) return nullptr;
        kinds.push_back(s.stack[i].kind);
    }
    auto found = s.leaves->find({callee.get(), leaf_kinds_key(kinds)});
    if (found == s.leaves->end() || found->second.inline_only) {
        s.leaf_wants.emplace_back(callee, leaf_kinds_key(kinds));
        return nullptr;
    }
    bool fits = found->second.code && found->second.result_kind == kWordValue;
    return fits ? &found->second : nullptr;
}

// The leaf's call and the push of its struct; a failed name check or leaf
// goes on at `through_vm`, a refused push at `outcome`.
void call_pushed_leaf(TranslationState& s, const JitLeafCode& leaf, size_t at, SpilledArguments args,
                      uint32_t slot, asmjit::Label through_vm, asmjit::Label outcome, asmjit::Label done) {
    auto& cc = s.cc;
    const Instruction& push = s.chunk.instructions[at + 2];
    // A leaf rebinds no name: `push` is asked once, as the callee's name.
    if (!emit_builtin_check(s, s.chunk.names[push.a]->text, push.op == O::LoadGlobal, through_vm)) {
        cc.jmp(through_vm);
        return;
    }
    emit_leaf_check(s, s.chunk.instructions[at], leaf, through_vm);
    x86::Gp made = cc.newInt64();
    call_helper(s, leaf.code, {s.ctx, args.address}, &made);
    asmjit::Label failed = cc.newLabel();
    cc.cmp(context_word(s, context_offset_exit_code()), 0);
    cc.jne(failed);
    x86::Gp pushed = cc.newInt64();
    call_helper(s, reinterpret_cast<const void*>(&jit_push_leaf_result), {s.ctx, asmjit::imm(static_cast<int64_t>(slot))},
                &pushed);
    check_exit_code(s, outcome);
    cc.jmp(done);
    // The leaf failed a check: the call is made as any other.
    cc.bind(failed);
    cc.mov(context_word(s, context_offset_exit_code()), 0);
    cc.jmp(through_vm);
}

}  // namespace

ChunkRef jit_pushed_leaf_callee(const TranslationState& s, size_t pc) {
    const auto& code = s.chunk.instructions;
    if (frameless(s.mode) || s.mode == UnitMode::Script || !s.callee_lookup || pc + 5 >= code.size()) return {};
    const Instruction& load = code[pc];
    if (!pushed_call_at(s.chunk, pc, code[pc + 1].op == O::Call ? code[pc + 1].a : -1, code[pc + 4].a)) return {};
    ChunkRef callee = (*s.callee_lookup)(s.chunk.names[load.a]->text);
    bool fits = callee && callee->params.size() == code[pc + 1].a && jit_leaf_body(*callee, true);
    return fits ? callee : ChunkRef{};
}

size_t jit_push_call_end(const BytecodeChunk& chunk, size_t pc) {
    const auto& code = chunk.instructions;
    if (pc >= code.size() || code[pc].op != O::LoadLocal) return 0;
    uint32_t slot = code[pc].a;
    int64_t height = 0;
    for (size_t i = pc + 1; i < code.size() && i <= pc + 1 + kLongest; ++i) {
        const Instruction& ins = code[i];
        if (ins.op == O::LoadVar || ins.op == O::LoadGlobal) return pushed_call_at(chunk, i, height, slot) ? i : 0;
        bool word_constant = ins.op == O::LoadConst && ins.a < chunk.constants.size() &&
                             (chunk.constants[ins.a].kind() == Constant::Kind::Int ||
                              chunk.constants[ins.a].kind() == Constant::Kind::Float ||
                              chunk.constants[ins.a].kind() == Constant::Kind::Bool);
        bool other_local = ins.op == O::LoadLocal && ins.a != slot;
        bool binary = ins.op == O::Add || ins.op == O::Sub || ins.op == O::Mul || ins.op == O::Div || ins.op == O::Mod;
        if (word_constant || other_local) height += 1;
        else if (binary && height >= 2) height -= 1;
        else if (ins.op != O::Negate || height < 1) return 0;
    }
    return 0;
}

bool push_call_into_slot(TranslationState& s, size_t pc) {
    const auto& code = s.chunk.instructions;
    if (frameless(s.mode) || s.mode == UnitMode::Script) return false;
    size_t at = jit_push_call_end(s.chunk, pc);
    if (at == 0) return false;
    if (!fusable_run(s, pc, at + 5 - pc)) return false;
    uint32_t slot = code[pc].a;
    if (!mutable_slot_binding(s.chunk, slot) || !jit_in_frame_slot(s, slot)) return false;
    // The arguments are words held in registers, so their code reads no frame slot.
    for (size_t i = pc + 1; i < at; ++i)
        if (code[i].op == O::LoadLocal && !s.var_of_slot.count(code[i].a)) return false;
    auto& cc = s.cc;
    const std::vector<StackEntry> before = s.stack;
    StackEntry array;
    array.kind = EntryKind::Slot;
    array.lazy = true;
    array.constant = slot;
    s.stack.push_back(array);
    size_t argc = code[at + 1].a;
    if (!translate_arguments(s, pc + 1, at, argc)) {
        s.stack = before;
        s.fused = 0;
        return false;
    }
    const Instruction& load = code[at];
    const Instruction& push = code[at + 2];
    const JitLeafCode* leaf = pushed_leaf(s, at, argc);
    // An unresolved name goes back to the load, the arguments on the stack.
    asmjit::Label reload = side_exit(s, at);
    SpilledArguments args = spill_call_arguments(s, s.stack.size() - argc, argc);
    // A raise, or a push the helper does not make, leaves after the call
    // with its result on the VM stack above the array's copy.
    asmjit::Label outcome = call_outcome_exit(s, at + 1);
    asmjit::Label done = cc.newLabel();
    asmjit::Label through_vm = cc.newLabel();
    if (leaf) call_pushed_leaf(s, *leaf, at, args, slot, through_vm, outcome, done);
    cc.bind(through_vm);
    x86::Gp called = cc.newInt64();
    // No word is of the kind asked for: the result always waits on the VM stack.
    call_helper(s, reinterpret_cast<const void*>(&jit_call_global),
                {s.ctx, asmjit::imm(reinterpret_cast<uint64_t>(&s.chunk.names[load.a]->text)), asmjit::imm(load.a),
                 asmjit::imm(load.op == O::LoadGlobal ? 1 : 0), asmjit::imm(static_cast<int64_t>(argc)), args.address,
                 asmjit::imm(args.kinds), asmjit::imm(0), asmjit::imm(kWordValue)},
                &called);
    // The callee may have rebound any name.
    forget_builtin_checks(s);
    asmjit::Label other = cc.newLabel();
    cc.cmp(context_word(s, context_offset_exit_code()), asmjit::imm(kJitExitNotWord));
    cc.jne(other);
    x86::Gp pushed = cc.newInt64();
    call_helper(s, reinterpret_cast<const void*>(&jit_push_call_result),
                {s.ctx, asmjit::imm(reinterpret_cast<uint64_t>(&s.chunk.names[push.a]->text)), asmjit::imm(push.a),
                 asmjit::imm(push.op == O::LoadGlobal ? 1 : 0), asmjit::imm(static_cast<int64_t>(slot))},
                &pushed);
    check_exit_code(s, outcome);
    cc.jmp(done);
    cc.bind(other);
    cc.test(called, called);
    cc.jz(outcome);
    cc.jmp(reload);
    cc.bind(done);
    s.stack.pop_back();
    s.fused = at + 5 - pc;
    return true;
}

}  // namespace zorv
