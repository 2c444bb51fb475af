// Word fields of a global array's struct elements, `g[i].f` and
// `g[i].f = v`, read and written by the code itself: the global's place
// as its loads keep it, the element and the field entry the site
// remembers behind shape guards. Anything the guards do not show goes on
// to the run's helper call, which fills the site for the next time.
#include "jit/translation.hpp"

namespace zorv {

namespace x86 = asmjit::x86;

namespace {

// Code run once gains less than its longer compilation costs.
bool inline_pays(const TranslationState& s, JitFieldSite* position, EntryKind kind) {
    return position && scalar_kind(kind) && jit_inline_arrays(s) &&
           (s.mode == UnitMode::Function || s.mode == UnitMode::Loop);
}

// The global the run's load at `pc` names, its place in a register.
x86::Gp run_global(TranslationState& s, size_t pc, bool writes, asmjit::Label slow) {
    const Instruction& load = s.chunk.instructions[pc];
    return jit_global_place(s, load, &s.chunk.names[load.a]->text, writes, slow);
}

// The struct's record at `element`, else `slow`.
x86::Gp element_record(TranslationState& s, x86::Gp element, asmjit::Label slow) {
    auto& cc = s.cc;
    cc.cmp(x86::byte_ptr(element), asmjit::imm(static_cast<int>(ValueTag::Struct)));
    cc.jne(slow);
    x86::Gp record = cc.newInt64("record");
    cc.mov(record, x86::qword_ptr(element, 8));
    return record;
}

}  // namespace

void emit_name_element_word_read(TranslationState& s, size_t pc, x86::Gp key, JitFieldSite* position,
                                 EntryKind kind, x86::Gp out, asmjit::Label done) {
    if (!inline_pays(s, position, kind)) return;
    auto& cc = s.cc;
    asmjit::Label slow = cc.newLabel();
    x86::Gp place = run_global(s, pc, false, slow);
    x86::Gp record = element_record(s, jit_array_element(s, place, key, false, slow), slow);
    jit_read_word_at(s, jit_site_field(s, record, position, slow), kind, out, slow);
    cc.jmp(done);
    cc.bind(slow);
}

void emit_name_element_word_write(TranslationState& s, size_t pc, x86::Gp key, JitFieldSite* position,
                                  EntryKind kind, x86::Gp word, asmjit::Label done) {
    if (!inline_pays(s, position, kind)) return;
    auto& cc = s.cc;
    asmjit::Label slow = cc.newLabel();
    x86::Gp place = run_global(s, pc, true, slow);
    x86::Gp element = jit_array_element(s, place, key, true, slow);
    x86::Gp record = element_record(s, element, slow);
    // A shared struct is copied first by the VM's write: its business.
    cc.cmp(x86::dword_ptr(record, jit_object_refs_offset()), 1);
    cc.jne(slow);
    x86::Gp field = jit_site_field(s, record, position, slow);
    asmjit::Label stored = cc.newLabel();
    jit_store_word_over_scalar(s, field, kind, word, slow, stored);
    cc.bind(stored);
    // The array's recorded depth is forgotten, as the VM's change of its
    // private items forgets it; the struct's stays, a word over a word.
    x86::Gp array = cc.newInt64("array");
    cc.mov(array, x86::qword_ptr(place, 8));
    cc.mov(x86::word_ptr(array, jit_list_nesting_offset()), asmjit::imm(0));
    cc.jmp(done);
    cc.bind(slow);
}

}  // namespace zorv
