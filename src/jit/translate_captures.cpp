// LoadCapture and StoreCapture: a captured variable's word read from and
// written to its capture cell by a helper, as the VM's own instructions
// go. A unit with no frame of its own leaves to the VM.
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

}  // namespace

Status<std::string> translate_capture(TranslationState& s, size_t pc, const Instruction& ins) {
    if (s.mode == UnitMode::Direct) return fail(std::string("the direct entry reads no captures"));
    if (frameless(s.mode) || s.mode == UnitMode::Script) {
        exit_here(s, pc);
        return Unit{};
    }
    return ins.op == Opcode::LoadCapture ? load_capture(s, pc, ins) : store_capture(s, pc, ins);
}

}  // namespace zorv
