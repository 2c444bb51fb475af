// Method calls on a struct kept in its frame slot: `r.m(x)` compiles to
// LoadLocal r, the arguments, LoadLocal r, FieldGet m, Call. The second
// load and the read are one helper call that finds the callee by the
// VM's FieldGet rules and holds it for the call; a receiver that is no
// struct, or has no such member, leaves before that load, so the VM
// reads it and raises its own error.
#include "jit/entries.hpp"
#include "jit/helpers.hpp"
#include "jit/translation.hpp"

namespace zorv {

using O = Opcode;

bool method_call_at(const BytecodeChunk& chunk, size_t pc) {
    const auto& code = chunk.instructions;
    return pc >= 2 && pc < code.size() && code[pc].op == O::Call && code[pc - 1].op == O::FieldGet &&
           code[pc - 2].op == O::LoadLocal;
}

bool jit_method_stays_bytecode(const TranslationState& s, const Value* receiver, const std::string& method) {
    if (s.mode != UnitMode::Loop || !receiver || !receiver->is(ValueTag::Struct) || !s.callee_lookup) return false;
    ChunkRef callee = (*s.callee_lookup)(receiver->payload<RecordObject>().name + "." + method);
    return callee && jit_function_never_compiles(*callee);
}

bool method_callee_load(TranslationState& s, size_t pc) {
    const auto& code = s.chunk.instructions;
    if (!fusable_run(s, pc, 2) || code[pc + 1].op != O::FieldGet || code[pc + 2].op != O::Call) return false;
    uint32_t slot = code[pc].a;
    uint32_t name = code[pc + 1].a;
    JitFieldSite* site = field_site(s, pc + 1);
    if (!site || name >= s.chunk.names.size() || !jit_in_frame_slot(s, slot)) return false;
    if (jit_method_stays_bytecode(s, slot_sample(s, slot), s.chunk.names[name]->text)) return false;
    asmjit::Label exit = side_exit(s, pc);
    push_loaded_method(s, reinterpret_cast<const void*>(&jit_load_method),
                       {s.ctx, asmjit::imm(slot), asmjit::imm(reinterpret_cast<uint64_t>(&s.chunk.names[name])),
                        asmjit::imm(reinterpret_cast<uint64_t>(site))},
                       exit);
    return true;
}

void push_loaded_method(TranslationState& s, const void* helper, std::initializer_list<asmjit::Operand> args,
                        asmjit::Label exit) {
    StackEntry callee = new_entry(s, EntryKind::Callee);
    call_helper(s, helper, args, &callee.reg);
    check_exit_code(s, exit);
    s.stack.push_back(callee);
    s.fused = 1;
}

}  // namespace zorv
