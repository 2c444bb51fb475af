// Struct refills (struct_refills.hpp): the words compiled code writes
// around a leaf call to name the slot its struct goes into.
#include "jit/struct_refills.hpp"

namespace zorv {

namespace x86 = asmjit::x86;

namespace {

// The record is not standard-layout, so the offsets come from an instance.
template <typename T>
int32_t offset_of(T JitContext::*field) {
    static const JitContext probe{};
    return static_cast<int32_t>(reinterpret_cast<const char*>(&(probe.*field)) -
                                reinterpret_cast<const char*>(&probe));
}

x86::Mem struct_into_word(const TranslationState& s) {
    return x86::qword_ptr(s.ctx, offset_of(&JitContext::struct_into));
}

}  // namespace

void emit_struct_into_hint(TranslationState& s, const void* leaf, int64_t to) {
    auto& cc = s.cc;
    cc.mov(struct_into_word(s), asmjit::imm(to));
    x86::Gp named = cc.newInt64();
    cc.mov(named, asmjit::imm(reinterpret_cast<uint64_t>(leaf)));
    cc.mov(x86::qword_ptr(s.ctx, offset_of(&JitContext::struct_into_leaf)), named);
}

void emit_struct_into_outcome(TranslationState& s, x86::Gp refilled) {
    auto& cc = s.cc;
    cc.mov(refilled, struct_into_word(s));
    cc.mov(struct_into_word(s), asmjit::imm(-1));
}

}  // namespace zorv
