// Code for seldom-taken paths (a field read's helper behind its read in
// line) placed apart from the straight line: at the start of a region
// that has such paths, which jumps over them, so a fast path falls
// through to the next instruction's code instead of jumping over its slow
// path. Code is emitted there with the translation's state of the moment,
// as it would be in line.
#include "jit/translation.hpp"

namespace zorv {

namespace {

// Whether the region has a field of a struct element (`a[i].f`), whose
// code is the only one to put paths apart: any other region's start has
// no jump to pay.
bool has_element_fields(const TranslationState& s) {
    const auto& code = s.chunk.instructions;
    for (size_t pc = s.start; pc + 1 < s.end && pc + 1 < code.size(); ++pc) {
        if (code[pc].op != Opcode::IndexGetInPlace) continue;
        if (code[pc + 1].op == Opcode::FieldGet || code[pc + 1].op == Opcode::FieldSet) return true;
    }
    return false;
}

void open_here(TranslationState& s) {
    asmjit::Label body = s.cc.newLabel();
    s.cc.jmp(body);
    s.cold_end = s.cc.cursor();
    s.cc.bind(body);
}

}  // namespace

void jit_open_cold_paths(TranslationState& s) {
    if (has_element_fields(s)) open_here(s);
}

asmjit::BaseNode* jit_enter_cold(TranslationState& s) {
    // A region the scan missed opens a place here, jumped over.
    if (!s.cold_end) open_here(s);
    asmjit::BaseNode* resume = s.cc.cursor();
    s.cc.setCursor(s.cold_end);
    return resume;
}

void jit_leave_cold(TranslationState& s, asmjit::BaseNode* resume) {
    s.cold_end = s.cc.cursor();
    s.cc.setCursor(resume);
}

}  // namespace zorv
