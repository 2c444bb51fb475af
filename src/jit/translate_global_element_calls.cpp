// Method calls on struct elements of a global array, `g[k].m(x)`, as the
// compiler lowers them: the receiver's run `LoadVar g; key; IndexGet`, the
// arguments, the same run again, FieldGet m, Call. The receiver is
// borrowed where it lies (a Place entry, its Value's address, copied at an
// exit or by the call), and the second run and the read are one helper
// call that finds the callee by the VM's FieldGet rules and holds it for
// the call. A name rebound, an element that is no struct, a key out of
// range or a struct with no such member leaves before the IndexGet with
// the global and the key as its load pushed them, so the VM reads the
// element itself and raises its own error.
#include "jit/helpers.hpp"
#include "jit/translation.hpp"

namespace zorv {

namespace x86 = asmjit::x86;
using O = Opcode;

namespace {

// Arguments longer than this between the receiver and its call are left alone.
constexpr size_t kMostScanned = 24;

// The Call that takes the value the IndexGet at `pc` pushes as its first
// argument, past only loads, arithmetic and element reads of names (no
// call between, so nothing moves the element).
std::optional<size_t> call_taking(const BytecodeChunk& chunk, size_t pc) {
    const auto& code = chunk.instructions;
    size_t above = 0;  // entries pushed over the receiver
    for (size_t j = pc + 1; j < code.size() && j <= pc + kMostScanned; ++j) {
        const Instruction& ins = code[j];
        if (ins.op == O::LoadLocal || ins.op == O::LoadConst || jit_loads_name(chunk, ins)) {
            ++above;
        } else if (ins.op == O::FieldGet || ins.op == O::Not || ins.op == O::Negate) {
            if (above < 1) return std::nullopt;
        } else if (ins.op == O::IndexGet || jit_word_operator(ins.op)) {
            if (above < 2) return std::nullopt;
            --above;
        } else if (ins.op == O::Call) {
            // The callee on top, then the receiver and `a - 1` more arguments.
            if (above != ins.a) return std::nullopt;
            return j;
        } else {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

}  // namespace

bool jit_global_element_method_at(const BytecodeChunk& chunk, size_t pc) {
    const auto& code = chunk.instructions;
    return pc >= 2 && pc + 2 < code.size() && code[pc].op == O::IndexGet && code[pc + 1].op == O::FieldGet &&
           code[pc + 1].a < chunk.names.size() && code[pc + 2].op == O::Call && code[pc + 2].a >= 1 &&
           jit_loads_name(chunk, code[pc - 2]) && jit_global_place_index_at(chunk, pc);
}

bool jit_global_element_receiver_at(const BytecodeChunk& chunk, size_t pc) {
    if (pc >= chunk.instructions.size() || chunk.instructions[pc].op != O::IndexGet || pc < 2 ||
        !jit_loads_name(chunk, chunk.instructions[pc - 2]))
        return false;
    std::optional<size_t> call = call_taking(chunk, pc);
    return call && *call >= 2 && jit_global_element_method_at(chunk, *call - 2);
}

bool jit_global_element_call_use_at(const BytecodeChunk& chunk, size_t pc) {
    return jit_global_element_method_at(chunk, pc) || jit_global_element_receiver_at(chunk, pc);
}

bool global_element_call_use(TranslationState& s, size_t pc) {
    bool method = jit_global_element_method_at(s.chunk, pc);
    if (!method && !jit_global_element_receiver_at(s.chunk, pc)) return false;
    if (!fusable_run(s, pc, method ? 1 : 0)) return false;
    JitFieldSite* site = method ? field_site(s, pc + 1) : nullptr;
    if (method && !site) return false;
    asmjit::Label exit = side_exit(s, pc);
    StackEntry key = s.stack.back();
    StackEntry place = s.stack[s.stack.size() - 2];
    x86::Gp element = jit_array_element(s, place.reg, entry_value(s, key), false, exit);
    s.stack.resize(s.stack.size() - 2);
    if (!method) {
        StackEntry borrowed;
        borrowed.kind = EntryKind::Place;
        borrowed.reg = element;
        s.stack.push_back(borrowed);
        return true;
    }
    const StrRef* name = &s.chunk.names[s.chunk.instructions[pc + 1].a];
    push_loaded_method(s, reinterpret_cast<const void*>(&jit_load_value_method),
                       {s.ctx, element, asmjit::imm(reinterpret_cast<uint64_t>(name)),
                        asmjit::imm(reinterpret_cast<uint64_t>(site))},
                       exit);
    return true;
}

}  // namespace zorv
