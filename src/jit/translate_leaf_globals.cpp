// Elements of global arrays a leaf reads, `g[r]` and `g[c + r]`: the load
// of the name asks for the place of the global's Value through the
// callee's own cache of the name, and the index instruction reads the
// element there as in any unit (translate_global_places.cpp), or a struct
// element's field (translate_leaf_element_fields.cpp). Reading
// changes nothing, so a name that means no global binding here, another
// kind or a key out of range fails the leaf, and the VM runs the call.
#include "jit/helpers.hpp"
#include "jit/translation.hpp"

namespace zorv {

bool emit_leaf_global_place(TranslationState& s, size_t pc, const Instruction& ins) {
    if (s.mode != UnitMode::Leaf || !s.leaf_unit) return false;
    std::optional<size_t> read = jit_global_element_read(s.chunk, pc);
    if (!read || !fusable_run(s, pc, *read - pc)) return false;
    // A struct element's field is read inline alone: the helpers' read asks the running chunk.
    bool field = jit_global_element_field_read_at(s.chunk, *read);
    if (field ? !jit_leaf_element_field_fits(s, *read) : !scalar_kind(site_kind(s, *read))) return false;
    StackEntry entry;
    entry.kind = EntryKind::Place;
    entry.reg = s.cc.newInt64("global");
    call_helper(s, reinterpret_cast<const void*>(&jit_leaf_global_place),
                {s.ctx, asmjit::imm(reinterpret_cast<uint64_t>(s.leaf_unit)), asmjit::imm(static_cast<int64_t>(ins.a))},
                &entry.reg);
    s.cc.test(entry.reg, entry.reg);
    s.cc.jz(s.direct_fail);
    s.stack.push_back(entry);
    return true;
}

}  // namespace zorv
