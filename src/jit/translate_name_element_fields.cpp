// Fields of a struct element of a global array, `g[i].f` and
// `g[i].f = v` with an Int key: one helper call reads or writes the field
// where the element lies, through the VM's own global and field caches
// of the run's instructions. Whatever it refuses (another element, a key
// out of range, a global the frame shadows) leaves before the run with
// nothing changed, for the VM to run it.
#include "jit/helpers.hpp"
#include "jit/translation.hpp"

namespace zorv {

namespace x86 = asmjit::x86;
using O = Opcode;

bool jit_name_element_field_at(const BytecodeChunk& chunk, size_t pc) {
    const auto& code = chunk.instructions;
    return jit_name_element_at(chunk, pc) && pc + 3 < code.size() && code[pc + 3].op == O::FieldGet &&
           code[pc + 3].a < chunk.names.size() && !loads_callee(chunk, pc + 3, code.size());
}

bool jit_name_element_field_write_at(const BytecodeChunk& chunk, size_t pc) {
    const auto& code = chunk.instructions;
    return jit_name_element_at(chunk, pc) && pc + 8 < code.size() && code[pc + 3].op == O::FieldSet &&
           code[pc + 3].a < chunk.names.size() && jit_name_element_write_at(chunk, pc + 4) &&
           code[pc + 4] == code[pc] && code[pc + 5] == code[pc + 1];
}

bool jit_loop_region_only(const BytecodeChunk& chunk, size_t pc) {
    return jit_name_element_field_at(chunk, pc) || jit_name_element_field_write_at(chunk, pc);
}

bool name_element_field(TranslationState& s, size_t pc) {
    bool read = jit_name_element_field_at(s.chunk, pc);
    bool write = !read && jit_name_element_field_write_at(s.chunk, pc);
    // In loop regions and function units, whose kept places and own reads
    // of the field make the run cheap (see jit_loop_region_only).
    if ((s.mode != UnitMode::Loop && s.mode != UnitMode::Function) || (!read && !write)) return false;
    if (read && element_field_to_slot(s, pc)) return true;
    if (!fusable_run(s, pc, read ? 3 : 8)) return false;
    if (write && (s.stack.empty() || s.stack.back().kind == EntryKind::Callee || s.stack.back().kind == EntryKind::Null))
        return false;
    asmjit::Label exit = side_exit(s, pc);
    std::optional<StackEntry> key = run_key(s, pc + 1, exit);
    if (!key) {
        s.exits.pop_back();
        return false;
    }
    asmjit::Imm chunk = asmjit::imm(reinterpret_cast<uint64_t>(&s.chunk));
    if (read) {
        EntryKind kind = site_kind(s, pc + 3);
        StackEntry out = new_entry(s, kind);
        JitFieldSite* position = field_site(s, pc + 3);
        x86::Gp key_word = entry_value(s, *key);
        asmjit::Label done = s.cc.newLabel();
        emit_name_element_word_read(s, pc, key_word, position, kind, out.reg, done);
        call_helper(s, reinterpret_cast<const void*>(&jit_name_element_field_get),
                    {s.ctx, chunk, asmjit::imm(pc), key_word,
                     asmjit::imm(reinterpret_cast<uint64_t>(site_cell(s, pc + 3))), asmjit::imm(static_cast<int64_t>(kind)),
                     asmjit::imm(reinterpret_cast<uint64_t>(position))},
                    &out.reg);
        check_exit_code(s, exit);
        s.cc.bind(done);
        s.stack.push_back(out);
        s.fused = 3;
        return true;
    }
    const StackEntry value = s.stack.back();
    s.stack.pop_back();
    x86::Gp done = s.cc.newInt64();
    JitFieldSite* position = field_site(s, pc + 3);
    x86::Gp key_word = entry_value(s, *key);
    x86::Gp word = entry_value(s, value);
    asmjit::Label written = s.cc.newLabel();
    emit_name_element_word_write(s, pc, key_word, position, value.kind, word, written);
    call_helper(s, reinterpret_cast<const void*>(&jit_name_element_field_set),
                {s.ctx, chunk, asmjit::imm(pc), key_word, word, asmjit::imm(static_cast<int64_t>(value.kind)),
                 asmjit::imm(reinterpret_cast<uint64_t>(position))},
                &done);
    check_exit_code(s, exit);
    s.cc.bind(written);
    s.fused = 8;
    return true;
}

}  // namespace zorv
