#include "jit/frameless_callees.hpp"

#include "jit/payoff.hpp"

namespace zorv {

namespace {

using O = Opcode;

// Instructions whose code (or whose exit to the VM) reads no frame but
// the slots and the running chunk's name caches.
bool frame_blind(Opcode op) {
    switch (op) {
        case O::LoadConst: case O::LoadVar: case O::LoadLocal: case O::LoadGlobal: case O::StoreVar:
        case O::StoreLocal: case O::DefineLocal: case O::StoreGlobal: case O::Pop: case O::Dup: case O::Add:
        case O::Sub: case O::Mul: case O::Div: case O::Mod: case O::Negate: case O::Equal: case O::NotEqual:
        case O::LessThan: case O::GreaterThan: case O::LessEqual: case O::GreaterEqual: case O::Not: case O::And:
        case O::Or: case O::Jump: case O::JumpIfFalse: case O::JumpIfTrue: case O::JumpBack: case O::Return:
        case O::ReturnNone:
        case O::IndexGet: case O::IndexSet: case O::FieldGet: case O::FieldSet:
            return true;
        default:
            return false;
    }
}

}  // namespace

bool jit_frameless_body(const BytecodeChunk& chunk) {
    if (chunk.is_generator || chunk.is_async || chunk.lexical_self || !chunk.upvalues.empty()) return false;
    const auto& code = chunk.instructions;
    if (code.empty()) return false;
    for (size_t i = 0; i < code.size(); ++i) {
        // A call of a name's (or a slot's) callee enters it as a compiled
        // caller's call does, which builds these frames before it pushes
        // one of its own.
        bool named_call = code[i].op == O::Call && i > 0 &&
                          (code[i - 1].op == O::LoadVar || code[i - 1].op == O::LoadGlobal ||
                           code[i - 1].op == O::LoadLocal);
        if (!frame_blind(code[i].op) && !named_call && !jit_raises_only(chunk, i)) return false;
    }
    return true;
}

}  // namespace zorv
