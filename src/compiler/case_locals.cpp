// Names a match case declares in a function, its binding among them: they
// outlive the match, as a case pushes no scope, and shadow what the name
// meant around it. A name only some ways through the match declare
// gets a flag slot, so a use after a match that did not declare it means
// what it would without the case (never an older value of the slot).
#include <algorithm>
#include <cctype>
#include <functional>

#include "compiler/compiler.hpp"

namespace zorv {

namespace {

using DeclaredNames = TextMap<bool>;  // name -> declared on every way through

void declare(DeclaredNames& names, const std::string& name, bool always) {
    auto [it, added] = names.try_emplace(name, always);
    if (!added) it->second = it->second && always;
}

void match_declared_names(const st::Match& stmt, DeclaredNames& out, const NameSet* bindings);

// The names one case body declares at its own level, and whether surely;
// with `bindings` (what the function mentions), a variant's binding and the
// further fields of a tag the function reads, which a matching value may
// not give (a text or a tag without fields), so never surely.
DeclaredNames body_declared_names(const StmtList& body, const NameSet* bindings = nullptr,
                                  std::string_view binding = {}) {
    DeclaredNames names;
    if (bindings && !binding.empty()) {
        declare(names, std::string(binding), false);
        for (const std::string& further : further_field_names(binding, *bindings)) {
            if (!further.empty()) declare(names, further, false);
        }
    }
    for (const Stmt& stmt : body) {
        if (const auto* let = stmt.get_if<st::Let>()) {
            if (let->pattern.kind == Pattern::Kind::Identifier) declare(names, let->pattern.name, true);
            if (let->pattern.kind == Pattern::Kind::Array) {
                for (const Pattern& element : let->pattern.elements) {
                    if (element.kind == Pattern::Kind::Identifier) declare(names, element.name, true);
                }
                if (let->pattern.rest) declare(names, *let->pattern.rest, true);
            }
        } else if (const auto* decl = stmt.get_if<st::Const>()) {
            declare(names, decl->name, true);
        } else if (const auto* def = stmt.get_if<st::FuncDef>()) {
            declare(names, def->name, true);
        } else if (const auto* inner = stmt.get_if<st::Match>()) {
            match_declared_names(*inner, names, bindings);
        }
    }
    return names;
}

// A name is declared surely when there is a default and every case and the
// default declare it surely; a match with no default may run no case.
void match_declared_names(const st::Match& stmt, DeclaredNames& out, const NameSet* bindings) {
    std::vector<DeclaredNames> ways;
    for (const auto& [pattern, body] : stmt.cases) {
        ways.push_back(body_declared_names(body, bindings, case_pattern_binding(pattern)));
    }
    if (stmt.default_case) ways.push_back(body_declared_names(*stmt.default_case, bindings));
    DeclaredNames all;
    for (const DeclaredNames& way : ways) {
        for (const auto& [name, always] : way) all.try_emplace(name, true);
    }
    for (auto& [name, surely] : all) {
        bool every = stmt.default_case.has_value();
        for (const DeclaredNames& way : ways) {
            auto found = way.find(name);
            every = every && found != way.end() && found->second;
        }
        declare(out, name, every);
    }
}

}  // namespace

std::string_view case_pattern_binding(std::string_view pattern) {
    size_t open = pattern.find('(');
    if (open == std::string_view::npos || open + 1 >= pattern.size() || pattern.back() != ')') return {};
    std::string_view inner = pattern.substr(open + 1, pattern.size() - open - 2);
    while (!inner.empty() && std::isspace(static_cast<unsigned char>(inner.front()))) inner.remove_prefix(1);
    while (!inner.empty() && std::isspace(static_cast<unsigned char>(inner.back()))) inner.remove_suffix(1);
    return inner;
}

// binding_1, binding_2, ... up to the last of them the function mentions
// (an empty text for a position it does not), at most 16.
std::vector<std::string> further_field_names(std::string_view binding, const NameSet& mentioned) {
    constexpr size_t kMostFields = 16;
    std::vector<std::string> names;
    for (size_t k = 1; k <= kMostFields; ++k) {
        std::string name = std::string(binding) + "_" + std::to_string(k);
        names.push_back(mentioned.count(name) ? name : std::string());
    }
    while (!names.empty() && names.back().empty()) names.pop_back();
    return names;
}

size_t Compiler::case_flag_slot(std::string_view name) {
    size_t slot = next_local_slot_++;
    chunk_.local_names.push_back(" declared " + std::string(name));
    chunk_.local_binding_kinds.push_back(BindingKind::Mutable);
    return slot;
}

// A match of its own gets flags of its own, cleared before its cases; one
// in a case body belongs to that case's chain, whose flags are set already.
CompileStatus Compiler::compile_match(const st::Match& stmt) {
    if (!slot_locals_) return compile_match_cases(stmt);
    CaseLocals frame{scope_depth_ + 1, {}, {}};
    if (!case_locals_.empty() && case_locals_.back().depth == scope_depth_) {
        frame.root = case_locals_.back().root;
        frame.flags = case_locals_[frame.root].flags;
    } else {
        frame.root = case_locals_.size();
        DeclaredNames names;
        match_declared_names(stmt, names, &body_names());
        for (const auto& [name, surely] : names) {
            if (surely) continue;
            size_t flag = case_flag_slot(name);
            frame.flags.emplace(name, flag);
            emit_constant(Constant::boolean(false));
            emit(Opcode::DefineLocal, flag);
            emit(Opcode::Pop);
        }
    }
    case_locals_.push_back(std::move(frame));
    auto status = compile_match_cases(stmt);
    CaseLocals done = std::move(case_locals_.back());
    case_locals_.pop_back();
    for (LocalEntry& local : done.declared) {
        local.depth = scope_depth_;
        auto flag = done.flags.find(local.name);
        if (flag != done.flags.end()) local.set_flag = flag->second;
        locals_.push_back(std::move(local));
    }
    return status;
}

// Every way through a chain that declares a name writes one slot, so the
// slot holds whichever declaration ran last.
size_t Compiler::chain_slot(std::string_view name, BindingKind kind) {
    TextMap<size_t>& slots = case_locals_[case_locals_.back().root].slots;
    auto seen = slots.find(name);
    if (seen == slots.end()) {
        size_t slot = next_local_slot_++;
        chunk_.local_names.emplace_back(name);
        chunk_.local_binding_kinds.push_back(kind);
        slots.emplace(std::string(name), slot);
        return slot;
    }
    // A name `let` in one case and `mut` in another: the shared slot must
    // accept the writes of the mutable one.
    if (chunk_.local_binding_kinds[seen->second] != kind) {
        chunk_.local_binding_kinds[seen->second] = BindingKind::Mutable;
    }
    return seen->second;
}

// Match cases share the run-time scope around them, but only one case runs:
// in a function each gets its own compile-time scope, so a name declared in
// two of them is not a duplicate; what they declare outlives the match.
CompileStatus Compiler::compile_branch_body(const StmtList& body) {
    if (!slot_locals_) return compile_block_body(body);
    begin_scope();
    auto status = compile_block_body(body);
    if (status) record_case_locals(body);
    end_scope();
    return status;
}

// A case of a top-level region whose pattern binds a name: the VM leaves
// the value, what it bound and whether it bound anything; the binding takes
// a slot of the case's scope, flagged as set only when it got a value.
CompileStatus Compiler::compile_slot_case(std::string_view binding, const StmtList& body,
                                         const std::vector<std::string>& further) {
    begin_scope();
    auto status = bind_case_into_slot(binding);
    // Then a tag's further fields, each as a (value, has) pair of its own.
    for (const std::string& name : further) {
        if (!status) break;
        if (name.empty()) {
            emit(Opcode::Pop);
            emit(Opcode::Pop);
            continue;
        }
        status = bind_case_into_slot(name);
    }
    if (status) emit(Opcode::Pop);
    if (status) status = compile_block_body(body);
    if (status) record_case_locals(body);
    end_scope();
    return status;
}

CompileStatus Compiler::bind_case_into_slot(std::string_view binding) {
    if (case_locals_.empty()) return fail(std::string("Case binding outside a match"));
    // No flag: the chain declares the name on every way anyway.
    const TextMap<size_t>& flags = case_locals_.back().flags;
    auto flag = flags.find(binding);
    std::optional<size_t> flag_slot;
    if (flag != flags.end()) flag_slot = flag->second;
    size_t to_unbound = emit(Opcode::JumpIfFalse);
    emit(Opcode::Pop);
    size_t slot = add_local(binding, scope_depth_, BindingKind::Mutable);
    locals_.back().set_flag = flag_slot;
    emit(Opcode::DefineLocal, slot);
    emit(Opcode::Pop);
    if (flag_slot) {
        emit_constant(Constant::boolean(true));
        emit(Opcode::DefineLocal, *flag_slot);
        emit(Opcode::Pop);
    }
    size_t to_value = emit(Opcode::Jump);
    if (auto patched = patch_jump(to_unbound); !patched) return patched;
    emit(Opcode::Pop);
    emit(Opcode::Pop);
    return patch_jump(to_value);
}

// At the end of a case body, before its scope closes: what it declared, and
// the flags of the names it declared surely (a nested match sets its own).
void Compiler::record_case_locals(const StmtList& body) {
    if (case_locals_.empty() || case_locals_.back().depth != scope_depth_ || scope_saves_.empty()) return;
    CaseLocals& frame = case_locals_.back();
    for (size_t i = scope_saves_.back().locals_length; i < locals_.size(); ++i) {
        const LocalEntry& local = locals_[i];
        if (local.depth != scope_depth_) continue;
        auto same = std::find_if(frame.declared.begin(), frame.declared.end(),
                                 [&](const LocalEntry& seen) { return seen.name == local.name; });
        if (same == frame.declared.end()) {
            frame.declared.push_back(local);
        } else {
            *same = local;
        }
    }
    if (frame.flags.empty()) return;
    for (const auto& [name, surely] : body_declared_names(body)) {
        auto flag = frame.flags.find(name);
        if (!surely || flag == frame.flags.end()) continue;
        emit_constant(Constant::boolean(true));
        emit(Opcode::DefineLocal, flag->second);
        emit(Opcode::Pop);
    }
}

const LocalEntry* Compiler::find_local(std::string_view name) const {
    if (!slot_locals_) return nullptr;
    for (auto it = locals_.rbegin(); it != locals_.rend(); ++it) {
        if (it->name == name && it->depth <= scope_depth_) return &*it;
    }
    return nullptr;
}

bool Compiler::is_guarded_local(std::string_view name) const {
    const LocalEntry* local = find_local(name);
    return local && local->set_flag;
}

// Two ways: the slot when this run of the match declared the name, else
// what the name means without that declaration (an outer binding, a
// global, or an undefined name), as where no case ran nothing was declared.
CompileStatus Compiler::compile_guarded_use(std::string_view name, const std::function<CompileStatus()>& use) {
    const LocalEntry* local = find_local(name);
    if (!local || !local->set_flag) return use();
    size_t index = static_cast<size_t>(local - locals_.data());
    size_t flag = *local->set_flag;
    emit(Opcode::LoadLocal, flag);
    size_t to_outer = emit(Opcode::JumpIfFalse);
    emit(Opcode::Pop);
    locals_[index].set_flag.reset();
    CompileStatus status = use();
    locals_[index].set_flag = flag;
    if (!status) return status;
    size_t to_end = emit(Opcode::Jump);
    if (auto patched = patch_jump(to_outer); !patched) return patched;
    emit(Opcode::Pop);
    std::string own_name = std::move(locals_[index].name);
    locals_[index].name = " hidden";
    status = use();
    locals_[index].name = std::move(own_name);
    if (!status) return status;
    return patch_jump(to_end);
}

// Each name in turn: a use under every combination of the names' ways.
CompileStatus Compiler::compile_guarded_uses(std::span<const std::string> names,
                                             const std::function<CompileStatus()>& use) {
    if (names.empty()) return use();
    return compile_guarded_use(names.front(), [&] { return compile_guarded_uses(names.subspan(1), use); });
}

}  // namespace zorv
