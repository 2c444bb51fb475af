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

void emit_global_word_read(TranslationState& s, size_t pc, const Instruction& ins, const std::string* name, EntryKind kind,
                           x86::Gp out, asmjit::Label done) {
    if (!scalar_kind(kind) || !in_loop(s, pc)) return;
    auto& cc = s.cc;
    asmjit::Label slow = cc.newLabel();
    x86::Gp place = cc.newInt64("global");
    call_helper(s, reinterpret_cast<const void*>(&jit_global_value_at),
                {s.ctx, asmjit::imm(reinterpret_cast<uint64_t>(name)), operand(ins), only_global(ins)}, &place);
    cc.test(place, place);
    cc.jz(slow);
    cc.cmp(x86::byte_ptr(place), asmjit::imm(static_cast<int>(jit_word_tag(kind))));
    cc.jne(slow);
    cc.mov(out, x86::qword_ptr(place, 8));
    cc.jmp(done);
    cc.bind(slow);
}

void emit_global_word_write(TranslationState& s, size_t pc, const Instruction& ins, const std::string* name, EntryKind kind,
                            x86::Gp word, asmjit::Label done) {
    if (!scalar_kind(kind) || !in_loop(s, pc)) return;
    auto& cc = s.cc;
    asmjit::Label slow = cc.newLabel();
    x86::Gp place = cc.newInt64("binding");
    call_helper(s, reinterpret_cast<const void*>(&jit_global_binding_at),
                {s.ctx, asmjit::imm(reinterpret_cast<uint64_t>(name)), operand(ins), only_global(ins)}, &place);
    cc.test(place, place);
    cc.jz(slow);
    jit_store_word_over_scalar(s, place, kind, word, slow, done);
    cc.bind(slow);
}

void emit_global_element_read(TranslationState& s, size_t pc, const Instruction& ins, const std::string* name,
                              EntryKind kind, x86::Gp key, x86::Gp out, asmjit::Label done) {
    if (!scalar_kind(kind) || !jit_inline_arrays(s) || !pays_inline(s, pc)) return;
    auto& cc = s.cc;
    asmjit::Label slow = cc.newLabel();
    x86::Gp place = cc.newInt64("global");
    call_helper(s, reinterpret_cast<const void*>(&jit_global_value_at),
                {s.ctx, asmjit::imm(reinterpret_cast<uint64_t>(name)), operand(ins), only_global(ins)}, &place);
    cc.test(place, place);
    cc.jz(slow);
    x86::Gp element = jit_array_element(s, place, key, false, slow);
    cc.cmp(x86::byte_ptr(element), asmjit::imm(static_cast<int>(jit_word_tag(kind))));
    cc.jne(slow);
    cc.mov(out, x86::qword_ptr(element, 8));
    cc.jmp(done);
    cc.bind(slow);
}

void emit_global_element_write(TranslationState& s, size_t pc, const Instruction& ins, const std::string* name,
                               EntryKind kind, x86::Gp key, x86::Gp word, asmjit::Label done) {
    if (!scalar_kind(kind) || !jit_inline_arrays(s) || !pays_inline(s, pc)) return;
    auto& cc = s.cc;
    asmjit::Label slow = cc.newLabel();
    x86::Gp place = cc.newInt64("binding");
    call_helper(s, reinterpret_cast<const void*>(&jit_global_binding_at),
                {s.ctx, asmjit::imm(reinterpret_cast<uint64_t>(name)), operand(ins), only_global(ins)}, &place);
    cc.test(place, place);
    cc.jz(slow);
    x86::Gp element = jit_array_element(s, place, key, true, slow);
    jit_store_word_over_scalar(s, element, kind, word, slow, done);
    cc.bind(slow);
}

}  // namespace zorv
