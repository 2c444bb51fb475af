// Words read from frame slots (frame_words.hpp).
#include "jit/frame_words.hpp"
#include "jit/site_kinds.hpp"
#include "jit/translation.hpp"

namespace zorv {

namespace x86 = asmjit::x86;

bool frame_word_load(TranslationState& s, size_t pc) {
    uint32_t slot = s.chunk.instructions[pc].a;
    if (!jit_in_frame_slot(s, slot)) return false;
    auto& cc = s.cc;
    asmjit::Label exit = side_exit(s, pc);
    // A sample that is no word (null before the first store) guesses nothing.
    const Value* sample = slot_sample(s, slot);
    if (sample && jit_word_kind_of(*sample) == kSiteMixed) sample = nullptr;
    EntryKind kind = site_kind(s, pc, sample);
    StackEntry out = new_entry(s, kind);
    asmjit::Label slow = cc.newLabel();
    asmjit::Label done = cc.newLabel();
    cc.cmp(context_word(s, context_offset_local_slot_count()), asmjit::imm(slot));
    cc.jbe(exit);
    x86::Gp slots = cc.newInt64("slots");
    cc.mov(slots, context_word(s, context_offset_local_slots()));
    auto at = static_cast<int32_t>(slot * sizeof(Value));
    cc.cmp(x86::byte_ptr(slots, at), asmjit::imm(jit_tag_of(kind)));
    cc.jne(slow);
    cc.mov(out.reg, x86::qword_ptr(slots, at + 8));
    cc.jmp(done);
    // The helper notes the kind met for the next compilation, then exits.
    cc.bind(slow);
    call_cold_helper(s, reinterpret_cast<const void*>(&jit_frame_slot_word),
                     {s.ctx, asmjit::imm(slot), asmjit::imm(reinterpret_cast<uint64_t>(site_cell(s, pc))),
                      asmjit::imm(static_cast<int64_t>(kind))},
                     &out.reg);
    check_exit_code(s, exit);
    cc.bind(done);
    s.stack.push_back(out);
    return true;
}

}  // namespace zorv
