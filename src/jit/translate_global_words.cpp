// Global names holding words: the VM's cache finds the place, compiled
// code checks the tag and moves the word itself, far cheaper than the
// operand helpers, which still take every other case.
#include "jit/blocks.hpp"
#include "jit/helpers.hpp"
#include "jit/translation.hpp"

namespace zorv {

namespace x86 = asmjit::x86;

namespace {

// Code run once gains less than its longer compilation costs: only a
// site some backward jump of the unit goes round takes the inline path.
bool in_loop(const TranslationState& s, size_t pc) {
    const auto& code = s.chunk.instructions;
    for (size_t j = pc; j < s.end && j < code.size(); ++j)
        if (is_jump(code[j].op) && code[j].target() <= pc && code[j].target() >= s.start) return true;
    return false;
}

// A function unit runs whole on every call of a hot function; elsewhere
// only a loop pays for the longer code.
bool pays_inline(const TranslationState& s, size_t pc) { return s.mode == UnitMode::Function || in_loop(s, pc); }

asmjit::Imm operand(const Instruction& ins) { return asmjit::imm(static_cast<int64_t>(ins.a)); }

asmjit::Imm only_global(const Instruction& ins) {
    return asmjit::imm(ins.op == Opcode::LoadGlobal || ins.op == Opcode::StoreGlobal ? 1 : 0);
}

}  // namespace

x86::Gp jit_global_place(TranslationState& s, const Instruction& ins, const std::string* name, bool writes,
                         asmjit::Label miss) {
    x86::Gp place = s.cc.newInt64(writes ? "binding" : "global");
    const void* helper = writes ? reinterpret_cast<const void*>(&jit_global_binding_at)
                                : reinterpret_cast<const void*>(&jit_global_value_at);
    call_helper(s, helper, {s.ctx, asmjit::imm(reinterpret_cast<uint64_t>(name)), operand(ins), only_global(ins)},
                &place);
    s.cc.test(place, place);
    s.cc.jz(miss);
    return place;
}

void jit_read_word_at(TranslationState& s, x86::Gp place, EntryKind kind, x86::Gp out, asmjit::Label slow) {
    s.cc.cmp(x86::byte_ptr(place), asmjit::imm(static_cast<int>(jit_word_tag(kind))));
    s.cc.jne(slow);
    s.cc.mov(out, x86::qword_ptr(place, 8));
}

void emit_global_word_read(TranslationState& s, size_t pc, const Instruction& ins, const std::string* name, EntryKind kind,
                           x86::Gp out, asmjit::Label done) {
    if (!scalar_kind(kind) || !in_loop(s, pc)) return;
    asmjit::Label slow = s.cc.newLabel();
    jit_read_word_at(s, jit_global_place(s, ins, name, false, slow), kind, out, slow);
    s.cc.jmp(done);
    s.cc.bind(slow);
}

void emit_global_word_write(TranslationState& s, size_t pc, const Instruction& ins, const std::string* name, EntryKind kind,
                            x86::Gp word, asmjit::Label done) {
    if (!scalar_kind(kind) || !in_loop(s, pc)) return;
    asmjit::Label slow = s.cc.newLabel();
    jit_store_word_over_scalar(s, jit_global_place(s, ins, name, true, slow), kind, word, slow, done);
    s.cc.bind(slow);
}

void emit_global_element_read(TranslationState& s, size_t pc, const Instruction& ins, const std::string* name,
                              EntryKind kind, x86::Gp key, x86::Gp out, asmjit::Label done) {
    if (!scalar_kind(kind) || !jit_inline_arrays(s) || !pays_inline(s, pc)) return;
    asmjit::Label slow = s.cc.newLabel();
    x86::Gp place = jit_global_place(s, ins, name, false, slow);
    jit_read_word_at(s, jit_array_element(s, place, key, false, slow), kind, out, slow);
    s.cc.jmp(done);
    s.cc.bind(slow);
}

void emit_global_element_write(TranslationState& s, size_t pc, const Instruction& ins, const std::string* name,
                               EntryKind kind, x86::Gp key, x86::Gp word, asmjit::Label done) {
    if (!scalar_kind(kind) || !jit_inline_arrays(s) || !pays_inline(s, pc)) return;
    asmjit::Label slow = s.cc.newLabel();
    x86::Gp place = jit_global_place(s, ins, name, true, slow);
    jit_store_word_over_scalar(s, jit_array_element(s, place, key, true, slow), kind, word, slow, done);
    s.cc.bind(slow);
}

}  // namespace zorv
