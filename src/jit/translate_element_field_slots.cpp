// A field of a global array's struct element read into a frame slot the
// unit then calls (`let run = tasks[t].run` then `run(a, b)`): one helper
// call stores the field's Value, whatever its kind, into the slot as
// DefineLocal and Pop would, and the slot stays in the frame, where the
// slot call takes its callee. Whatever the helper refuses leaves before
// the run with nothing changed, for the VM to run it.
#include "jit/helpers.hpp"
#include "jit/translation.hpp"

namespace zorv {

namespace x86 = asmjit::x86;
using O = Opcode;

namespace {

// Whether slot `slot` is stored only at `store` and called somewhere
// (`LoadLocal slot; Call`): it then holds the field's value throughout.
bool called_slot_stored_once(const BytecodeChunk& chunk, uint32_t slot, size_t store) {
    const auto& code = chunk.instructions;
    bool called = false;
    for (size_t pc = 0; pc < code.size(); ++pc) {
        bool stores = code[pc].op == O::DefineLocal || code[pc].op == O::StoreLocal;
        if (stores && code[pc].a == slot && pc != store) return false;
        if (code[pc].op == O::LoadLocal && code[pc].a == slot && pc + 1 < code.size() && code[pc + 1].op == O::Call)
            called = true;
    }
    return called;
}

}  // namespace

bool jit_element_field_to_called_slot_at(const BytecodeChunk& chunk, size_t pc) {
    const auto& code = chunk.instructions;
    return jit_name_element_field_at(chunk, pc) && pc + 5 < code.size() && code[pc + 4].op == O::DefineLocal &&
           code[pc + 5].op == O::Pop && called_slot_stored_once(chunk, code[pc + 4].a, pc + 4);
}

void plan_element_field_slots(const TranslationState& s, std::set<size_t>& containers) {
    if (frameless(s.mode) || s.mode == UnitMode::Script) return;
    const auto& code = s.chunk.instructions;
    for (size_t pc = s.start; pc < s.end; ++pc)
        if (jit_element_field_to_called_slot_at(s.chunk, pc)) containers.insert(code[pc + 4].a);
}

bool element_field_to_slot(TranslationState& s, size_t pc) {
    if (!jit_element_field_to_called_slot_at(s.chunk, pc) || !fusable_run(s, pc, 5)) return false;
    uint32_t slot = s.chunk.instructions[pc + 4].a;
    if (!jit_in_frame_slot(s, slot)) return false;
    asmjit::Label exit = side_exit(s, pc);
    std::optional<StackEntry> key = run_key(s, pc + 1, exit);
    if (!key) {
        s.exits.pop_back();
        return false;
    }
    x86::Gp done = s.cc.newInt64();
    call_helper(s, reinterpret_cast<const void*>(&jit_name_element_field_to_slot),
                {s.ctx, asmjit::imm(reinterpret_cast<uint64_t>(&s.chunk)), asmjit::imm(pc), entry_value(s, *key),
                 asmjit::imm(static_cast<int64_t>(slot))},
                &done);
    check_exit_code(s, exit);
    s.fused = 5;
    return true;
}

}  // namespace zorv
