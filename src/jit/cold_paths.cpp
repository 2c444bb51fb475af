// Code for seldom-taken paths (a field read's helper behind its read in
// line) placed apart from the straight line: at the region's start, which
// jumps over it, so a fast path falls through to the next instruction's
// code instead of jumping over its slow path. Code is emitted there with
// the translation's state of the moment, as it would be in line.
#include "jit/translation.hpp"

namespace zorv {

void jit_open_cold_paths(TranslationState& s) {
    asmjit::Label body = s.cc.newLabel();
    s.cc.jmp(body);
    s.cold_end = s.cc.cursor();
    s.cc.bind(body);
}

asmjit::BaseNode* jit_enter_cold(TranslationState& s) {
    // Code emitted outside a region opens a place of its own, jumped over.
    if (!s.cold_end) jit_open_cold_paths(s);
    asmjit::BaseNode* resume = s.cc.cursor();
    s.cc.setCursor(s.cold_end);
    return resume;
}

void jit_leave_cold(TranslationState& s, asmjit::BaseNode* resume) {
    s.cold_end = s.cc.cursor();
    s.cc.setCursor(resume);
}

}  // namespace zorv
