// Destructuring bindings of `let`: plain names get slots or named
// definitions; array and dict patterns are matched by the VM by name.
#include "compiler/compiler.hpp"

namespace zorv {

// Binds the value on top of the stack, leaving it there.
CompileStatus Compiler::bind_pattern(const Pattern& pattern, BindingKind kind) {
    switch (pattern.kind) {
        case Pattern::Kind::Identifier:
            if (slot_locals_ && scope_depth_ > 0) {
                if (has_local_at_current_depth(pattern.name)) {
                    return fail("Duplicate declaration in the same scope: " + pattern.name);
                }
                emit(Opcode::DefineLocal, add_local(pattern.name, scope_depth_, kind));
            } else {
                if (scope_depth_ > 0) scoped_globals_.set(pattern.name, kind);
                emit(Instruction::with_kind(Opcode::DefineGlobal, name_index(pattern.name), kind));
            }
            return Unit{};
        case Pattern::Kind::Array:
        case Pattern::Kind::Dict: {
            record_pattern_names(pattern, kind);
            size_t index = add_constant(Constant::pattern(pattern));
            emit(Instruction::with_kind(Opcode::MatchPattern, index, kind));
            emit(Opcode::Pop);
            return Unit{};
        }
        case Pattern::Kind::Ignore: return Unit{};
    }
    return Unit{};
}

// Destructured names never get slots: they are resolved by name.
void Compiler::record_pattern_names(const Pattern& pattern, BindingKind kind) {
    auto record = [&](const std::string& name) {
        dynamic_names_.insert(name);
        if (!slot_locals_ && scope_depth_ > 0) scoped_globals_.set(name, kind);
    };
    switch (pattern.kind) {
        case Pattern::Kind::Identifier: record(pattern.name); break;
        case Pattern::Kind::Array:
            for (const Pattern& element : pattern.elements) record_pattern_names(element, kind);
            break;
        case Pattern::Kind::Dict:
            for (const std::string& key : pattern.keys) record(key);
            break;
        case Pattern::Kind::Ignore: break;
    }
    if (pattern.rest) record(*pattern.rest);
}

}  // namespace zorv
