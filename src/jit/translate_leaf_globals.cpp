// Elements of global arrays a leaf reads, `g[r]` and `g[c + r]`: the load
// of the name asks for the place of the global's Value through the
// callee's own cache of the name, and the index instruction reads the
// element there as in any unit (translate_global_places.cpp), or a struct
// element's field (translate_leaf_element_fields.cpp). Reading
// changes nothing, so a name that means no global binding here, another
// kind or a key out of range fails the leaf, and the VM runs the call.
#include "jit/blocks.hpp"
#include "jit/helpers.hpp"
#include "jit/translation.hpp"

namespace zorv {

bool jit_leaf_before_branches(const BytecodeChunk& chunk, size_t pc) {
    for (size_t i = 0; i < pc; ++i)
        if (is_jump(chunk.instructions[i].op)) return false;
    return true;
}

bool emit_leaf_global_place(TranslationState& s, size_t pc, const Instruction& ins) {
    if (s.mode != UnitMode::Leaf || !s.leaf_unit) return false;
    std::optional<size_t> read = jit_global_element_read(s.chunk, pc);
    if (!read || !fusable_run(s, pc, *read - pc)) return false;
    // A struct element's field is read inline alone: the helpers' read asks the running chunk.
    bool field = jit_global_element_field_read_at(s.chunk, *read);
    if (field ? !jit_leaf_element_field_fits(s, *read) : !scalar_kind(site_kind(s, *read))) return false;
    StackEntry entry;
    entry.kind = EntryKind::Place;
    // Nothing a leaf runs rebinds a name: a place asked for before the
    // first branch holds for every later load.
    if (auto kept = s.leaf_places.find(ins.a); kept != s.leaf_places.end()) {
        entry.reg = kept->second;
        s.stack.push_back(entry);
        return true;
    }
    entry.reg = s.cc.newInt64("global");
    call_helper(s, reinterpret_cast<const void*>(&jit_leaf_global_place),
                {s.ctx, asmjit::imm(reinterpret_cast<uint64_t>(s.leaf_unit)), asmjit::imm(static_cast<int64_t>(ins.a))},
                &entry.reg);
    s.cc.test(entry.reg, entry.reg);
    s.cc.jz(s.direct_fail);
    if (jit_leaf_before_branches(s.chunk, pc)) s.leaf_places.emplace(ins.a, entry.reg);
    s.stack.push_back(entry);
    return true;
}

}  // namespace zorv
