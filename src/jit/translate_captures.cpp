// LoadCapture and StoreCapture: a captured variable's word read from and
// written to its capture cell by a helper, as the VM's own instructions
// go. A closure leaf reads and writes its block's capture words instead
// (its caller moves them from and to the cells); any other unit with no
// frame of its own leaves to the VM.
#include "jit/helpers.hpp"
#include "jit/translation.hpp"

namespace zorv {

namespace {

// `n = n + step; return n`: StoreCapture, Pop, then LoadCapture of the
// same capture with no jump landing between reads the word just written.
bool reads_stored(const TranslationState& s, size_t pc, const Instruction& ins) {
    if (!s.stored_capture || pc < 2 || s.stored_capture->first != pc - 2) return false;
    const auto& code = s.chunk.instructions;
    return code[pc - 2].a == ins.a && code[pc - 1].op == Opcode::Pop && !s.blocks.count(pc - 1) && !s.blocks.count(pc);
}

Status<std::string> load_capture(TranslationState& s, size_t pc, const Instruction& ins) {
    if (reads_stored(s, pc, ins)) {
        s.stack.push_back(s.stored_capture->second);
        return Unit{};
    }
    asmjit::Label exit = side_exit(s, pc);
    EntryKind kind = site_kind(s, pc);
    StackEntry entry = new_entry(s, kind);
    call_helper(s, reinterpret_cast<const void*>(&jit_load_capture_word),
                {s.ctx, asmjit::imm(static_cast<int64_t>(ins.a)),
                 asmjit::imm(reinterpret_cast<uint64_t>(site_cell(s, pc))), asmjit::imm(static_cast<int64_t>(kind))},
                &entry.reg);
    check_exit_code(s, exit);
    s.stack.push_back(entry);
    return Unit{};
}

// The stored word stays on the stack, as StoreCapture leaves it.
Status<std::string> store_capture(TranslationState& s, size_t pc, const Instruction& ins) {
    if (s.stack.empty()) return fail(std::string("Stack empty"));
    const StackEntry& top = s.stack.back();
    if (!scalar_kind(top.kind)) {
        exit_here(s, pc);
        return Unit{};
    }
    asmjit::Label exit = side_exit(s, pc);
    call_helper(s, reinterpret_cast<const void*>(&jit_store_capture_word),
                {s.ctx, asmjit::imm(static_cast<int64_t>(ins.a)), entry_value(s, top),
                 asmjit::imm(static_cast<int64_t>(top.kind))},
                nullptr);
    check_exit_code(s, exit);
    if (!top.flags && !top.in_vec) s.stored_capture.emplace(pc, top);
    return Unit{};
}

// The capture's word in a closure leaf's block, after the arguments.
asmjit::x86::Mem leaf_capture_word(const TranslationState& s, const Instruction& ins) {
    return asmjit::x86::qword_ptr(s.leaf_block, static_cast<int32_t>((s.leaf_unit->argc + ins.a) * 8));
}

// A word of the kind the leaf's key gave the capture; a store of another
// kind fails the leaf, whose caller then has the VM make the call.
Status<std::string> leaf_capture(TranslationState& s, const Instruction& ins) {
    auto kind = static_cast<EntryKind>(s.leaf_unit->capture_kinds[ins.a]);
    if (ins.op == Opcode::LoadCapture) {
        StackEntry entry = new_entry(s, kind);
        s.cc.mov(entry.reg, leaf_capture_word(s, ins));
        s.stack.push_back(entry);
        return Unit{};
    }
    if (s.stack.empty()) return fail(std::string("Stack empty"));
    const StackEntry& top = s.stack.back();
    if (top.kind != kind) {
        s.cc.jmp(s.direct_fail);
        s.terminated = true;
        return Unit{};
    }
    s.cc.mov(leaf_capture_word(s, ins), entry_value(s, top));
    return Unit{};
}

bool closure_leaf(const TranslationState& s, const Instruction& ins) {
    return s.mode == UnitMode::Leaf && s.leaf_unit && ins.a < s.leaf_unit->capture_kinds.size();
}

}  // namespace

Status<std::string> translate_capture(TranslationState& s, size_t pc, const Instruction& ins) {
    if (closure_leaf(s, ins)) return leaf_capture(s, ins);
    if (s.mode == UnitMode::Direct) return fail(std::string("the direct entry reads no captures"));
    if (frameless(s.mode) || s.mode == UnitMode::Script) {
        exit_here(s, pc);
        return Unit{};
    }
    return ins.op == Opcode::LoadCapture ? load_capture(s, pc, ins) : store_capture(s, pc, ins);
}

}  // namespace zorv
