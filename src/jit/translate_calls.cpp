// Calls and returns. A call goes through the VM with Int/Bool arguments;
// the direct entry's self-call is a native call with a depth budget.
#include "jit/helpers.hpp"
#include "jit/shared_call_kinds.hpp"
#include "jit/site_kinds.hpp"
#include "jit/translation.hpp"

namespace zorv {

namespace x86 = asmjit::x86;
using O = Opcode;

namespace {

// A call through the VM also takes a frame slot's Value, or a borrowed element's.
bool is_argument(EntryKind kind) { return scalar_kind(kind) || kind == EntryKind::Slot || kind == EntryKind::Place; }

// Emits a native call from the body to its own entry, passing the context, one argument word and a
// depth budget. An argument of the wrong kind fails the translation itself, since the entry takes
// just one kind of word. The caller has already cut the argument and the callee off the stack, so
// the result lands where they were.
Status<std::string> self_call(TranslationState& s, const StackEntry& argument) {
    auto& cc = s.cc;
    EntryKind takes = s.direct_place_arg ? EntryKind::Place : EntryKind::Int;
    if (argument.kind != takes)
        return fail(std::string(s.direct_place_arg ? "the self-call's argument is no borrowed element"
                                                   : "the self-call's argument is not an Int"));
    // The budget travels in a register: the callee gets one less.
    x86::Gp budget = cc.newInt64();
    // The copy leaves s.budget as it was, so two self-calls in one body each start from the same
    // budget: it bounds depth, not the number of calls. With a budget of 1 the callee runs with 0,
    // and its own self-call computes -1 and jumps to direct_fail before calling.
    cc.mov(budget, s.budget);
    cc.sub(budget, 1);
    cc.js(s.direct_fail);
    // A result that is no word waits on the VM stack.
    StackEntry out = new_entry(s, s.direct_values ? EntryKind::Null : EntryKind::Int);
    out.stacked = s.direct_values;
    asmjit::FuncSignatureBuilder sig = direct_body_signature();
    asmjit::InvokeNode* node = nullptr;
    cc.invoke(&node, s.function->label(), sig);
    preserve_no_registers(node->detail());
    node->setArg(0, s.ctx);
    node->setArg(1, entry_value(s, argument));
    node->setArg(2, budget);
    node->setRet(0, out.reg);
    // A nonzero exit code from the callee makes this level fail too, before its result register is
    // used.
    cc.cmp(context_word(s, context_offset_exit_code()), 0);
    cc.jne(s.direct_fail);
    s.stack.push_back(out);
    s.stacked += s.direct_values ? 1 : 0;
    return Unit{};
}

}  // namespace

// A Pop right after the call means nobody reads the result, so the entry is Null and the helper is
// told to discard. That holds only if no block starts at the Pop, where another path could arrive
// with a value of its own. Otherwise the site's kind is both the entry's kind and the one the
// helper is told to expect, so the two agree.
CallResult call_result(TranslationState& s, size_t pc) {
    bool dropped = pc + 1 < s.end && s.chunk.instructions[pc + 1].op == O::Pop && !s.blocks.count(pc + 1);
    if (!dropped && s.site_kinds) jit_share_call_kind(*s.site_kinds, s.chunk, pc, s.callee_lookup);
    EntryKind kind = dropped ? EntryKind::Null : site_kind(s, pc);
    return {new_entry(s, kind), dropped ? kWordDiscarded : static_cast<int64_t>(kind)};
}

Status<std::string> translate_call(TranslationState& s, size_t pc, const Instruction& ins) {
    size_t argc = ins.a;
    if (s.stack.size() < argc + 1) return fail(std::string("Stack underflow"));
    // The arguments in source order, then the callee on top.
    size_t first_arg = s.stack.size() - argc - 1;
    // A copy, not a reference: spilling the arguments shrinks the stack and would leave a
    // reference dangling.
    const StackEntry callee = s.stack.back();
    bool words = true;
    // The bound stops short of the callee. With five entries and two arguments, first_arg is 2,
    // entries 2 and 3 are checked, and entry 4 is the callee.
    for (size_t i = first_arg; i + 1 < s.stack.size(); ++i) words = words && is_argument(s.stack[i].kind);
    if (s.mode == UnitMode::Direct) {
        if (!callee.self_callee || argc != 1) return fail(std::string("Call opcode requires context and call_func"));
        StackEntry argument = s.stack[first_arg];
        s.stack.resize(first_arg);
        return self_call(s, argument);
    }
    if (callee.builtin) {
        emit_builtin_call(s, pc);
        return Unit{};
    }
    // Tested before the plain leaf case, which would otherwise take these callees as well.
    if (callee.leaf && callee.element_receiver) {
        emit_element_leaf_call(s, pc);
        return Unit{};
    }
    if (callee.leaf) {
        emit_leaf_call(s, pc);
        return Unit{};
    }
    if (callee.native) {
        emit_native_call(s, pc);
        return Unit{};
    }
    // The limit of 32 comes from the kinds word, which gives each argument one bit in its low half
    // and one in its high half. The stack is still whole here, so the VM can make the call itself.
    if (callee.kind != EntryKind::Callee || !words || argc > 32 || s.mode == UnitMode::Leaf) {
        exit_here(s, pc);
        return Unit{};
    }
    // Spilling comes first because it drops the arguments and the callee, and the outcome exit
    // below must record the stack without them. If neither placing call takes over, the general
    // helper uses the same spilled block.
    SpilledArguments args = spill_call_arguments(s, first_arg, argc);
    if (call_into_slot(s, pc, callee, args) || call_into_element(s, pc, callee, args)) return Unit{};
    asmjit::Label outcome = call_outcome_exit(s, pc);
    CallResult result = call_result(s, pc);
    call_helper(s, reinterpret_cast<const void*>(&jit_call_callee_kind),
                {s.ctx, entry_value(s, callee), asmjit::imm(static_cast<int64_t>(argc)), args.address,
                 asmjit::imm(args.kinds), asmjit::imm(reinterpret_cast<uint64_t>(site_cell(s, pc))),
                 asmjit::imm(result.expected)},
                &result.out.reg);
    // The callee may have rebound any name.
    forget_builtin_checks(s);
    check_exit_code(s, outcome);
    s.stack.push_back(result.out);
    return Unit{};
}

// Writes each argument as an 8-byte word and packs the kinds as two bits each, bit i and bit 32 +
// i: Bool sets the low one, Float the high one, an address both, and an Int neither. For (Int,
// Bool, Float) bits 1 and 34 are set, giving 0x400000002.
SpilledArguments spill_call_arguments(TranslationState& s, size_t first, size_t argc) {
    auto& cc = s.cc;
    // A call without arguments still reserves one word, so the block is never of size zero.
    x86::Mem block = cc.newStack(static_cast<uint32_t>(8 * (argc ? argc : 1)), 8);
    SpilledArguments out;
    asmjit::Label unplaced;
    for (size_t i = 0; i < argc; ++i) {
        const StackEntry& arg = s.stack[first + i];
        x86::Mem at = block;
        at.addOffset(static_cast<int64_t>(8 * i));
        if (arg.kind == EntryKind::Slot) {
            // The Value's address, both kind bits set: the helper copies it.
            if (!unplaced.isValid()) unplaced = side_exit(s, s.current_pc);
            cc.mov(at, slot_entry_address(s, arg, unplaced));
            out.kinds |= int64_t{1} << i | int64_t{1} << (32 + i);
            continue;
        }
        if (arg.kind == EntryKind::Place) {
            // A borrowed element's address, as a slot's.
            cc.mov(at, arg.reg);
            out.kinds |= int64_t{1} << i | int64_t{1} << (32 + i);
            continue;
        }
        cc.mov(at, entry_value(s, arg));
        if (arg.kind == EntryKind::Bool) out.kinds |= int64_t{1} << i;
        if (arg.kind == EntryKind::Float) out.kinds |= int64_t{1} << (32 + i);
    }
    out.address = cc.newIntPtr();
    cc.lea(out.address, block);
    // Cut only now, since the loop reads its entries from this stack and the side exit for an
    // unplaced slot is made with them still on it.
    s.stack.resize(first);
    return out;
}

// The stub copies the stack as it stands, so callers spill the arguments before and push the
// result after. defined_before counts from the unit's start: in a unit starting at 10, pc 12 reads
// entry 2.
asmjit::Label call_outcome_exit(TranslationState& s, size_t pc) {
    ExitStub outcome;
    outcome.label = s.cc.newLabel();
    outcome.pc = pc;
    outcome.stack = s.stack;
    outcome.call_outcome = true;
    outcome.defined = s.defined_before[pc - s.start];
    s.exits.push_back(outcome);
    return outcome.label;
}

Status<std::string> translate_return(TranslationState& s, size_t pc, const Instruction& ins) {
    auto& cc = s.cc;
    s.terminated = true;
    bool has_value = ins.op == O::Return && !s.stack.empty();
    if (s.mode == UnitMode::Direct && s.direct_values) {
        if (direct_value_return(s, pc, ins)) return Unit{};
        return fail(std::string("return the direct entry cannot take"));
    }
    if (s.mode == UnitMode::Direct) {
        // Fails when this return is reached, not at translation, so a body whose other paths
        // return an Int still compiles.
        if (!has_value || s.stack.back().kind != EntryKind::Int) {
            cc.jmp(s.direct_fail);
            return Unit{};
        }
        cc.ret(entry_value(s, s.stack.back()));
        return Unit{};
    }
    if (s.mode == UnitMode::Leaf) {
        leaf_return(s, has_value ? &s.stack.back() : nullptr);
        return Unit{};
    }
    if (s.mode == UnitMode::Function && has_value && s.stack.back().kind == EntryKind::Slot) {
        // A frame slot's Value: its address, which the VM copies from
        // before it pops the frame.
        asmjit::Label exit = side_exit(s, pc);
        // Changes the stub side_exit has just added, so nothing that adds another exit may come
        // between.
        s.exits.back().write_back = false;
        cc.mov(context_word(s, context_offset_return_int()), slot_entry_address(s, s.stack.back(), exit));
        cc.mov(context_word(s, context_offset_return_kind()), asmjit::imm(kWordPlace));
        cc.mov(x86::byte_ptr(s.ctx, context_offset_has_return()), 1);
        return_status(s, kJitDone);
        return Unit{};
    }
    // Null is let through: it ends in the last branch below, like a return without a value.
    if (s.mode == UnitMode::Loop || (has_value && !scalar_kind(s.stack.back().kind) &&
                                     s.stack.back().kind != EntryKind::Null)) {
        // The VM returns from the frame itself.
        s.terminated = false;
        exit_here(s, pc);
        return Unit{};
    }
    if (has_value && scalar_kind(s.stack.back().kind)) {
        const StackEntry& value = s.stack.back();
        int64_t kind = value.kind == EntryKind::Bool ? kWordBool : value.kind == EntryKind::Float ? kWordFloat : kWordInt;
        cc.mov(context_word(s, context_offset_return_int()), entry_value(s, value));
        cc.mov(context_word(s, context_offset_return_kind()), asmjit::imm(kind));
        cc.mov(x86::byte_ptr(s.ctx, context_offset_has_return()), 1);
    } else {
        // The return word and its kind are not written here, so they mean something only when
        // has_return is 1.
        cc.mov(x86::byte_ptr(s.ctx, context_offset_has_return()), 0);
    }
    return_status(s, kJitDone);
    return Unit{};
}

}  // namespace zorv
