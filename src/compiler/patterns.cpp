// Destructuring bindings of `let`: plain names get slots or named
// definitions; an array pattern of names inside a function binds into
// slots, every other array and dict pattern is matched by the VM by name.
#include <set>

#include "compiler/compiler.hpp"

namespace zorv {

// Whether an array pattern's names can take slots: names only (or `_`),
// each new to the scope and bound once.
bool Compiler::slot_array_pattern(const Pattern& pattern) const {
    if (!slot_locals_ || scope_depth_ == 0) return false;
    std::set<std::string_view> names;
    auto fresh = [&](const std::string& name) {
        return !has_local_at_current_depth(name) && names.insert(name).second;
    };
    for (const Pattern& element : pattern.elements) {
        if (element.kind == Pattern::Kind::Ignore) continue;
        if (element.kind != Pattern::Kind::Identifier || element.rest || !fresh(element.name)) return false;
    }
    return !pattern.rest || fresh(*pattern.rest);
}

// Each name takes its part of the value on top, which stays there: a
// function that destructures keeps every other name in slots and its
// globals on the cached path.
CompileStatus Compiler::bind_array_into_slots(const Pattern& pattern, BindingKind kind) {
    auto bind_part = [&](std::string_view native, size_t position, const std::string& name) {
        emit(Opcode::Dup);
        emit(Opcode::LoadConst, add_constant(Constant::integer(static_cast<int64_t>(position))));
        emit_named(Opcode::CallNative, native, 2);
        emit(Opcode::DefineLocal, add_local(name, scope_depth_, kind));
        emit(Opcode::Pop);
    };
    for (size_t i = 0; i < pattern.elements.size(); ++i) {
        const Pattern& element = pattern.elements[i];
        if (element.kind == Pattern::Kind::Identifier) bind_part(kPatternItemNative, i, element.name);
    }
    if (pattern.rest) bind_part(kPatternRestNative, pattern.elements.size(), *pattern.rest);
    return Unit{};
}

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
            if (slot_array_pattern(pattern)) return bind_array_into_slots(pattern, kind);
            [[fallthrough]];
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
