// Compiler state: interned names, compile-time and run-time scopes, frame
// slots, upvalues and the procedure shared by every nested function body.
#include <algorithm>
#include <utility>

#include "compiler/compiler.hpp"

namespace zorv {

// ---- undoable name sets ------------------------------------------------------

void ScopedNames::insert(std::string_view name) {
    if (contains(name)) return;
    set_.emplace(name);
    log_.push_back({std::string(name), true});
}

void ScopedNames::erase(std::string_view name) {
    auto it = set_.find(name);
    if (it == set_.end()) return;
    set_.erase(it);
    log_.push_back({std::string(name), false});
}

// Undoes every change made since the mark, newest first.
void ScopedNames::restore(size_t mark) {
    while (log_.size() > mark) {
        Change& c = log_.back();
        if (c.inserted) {
            set_.erase(c.name);
        } else {
            set_.insert(std::move(c.name));
        }
        log_.pop_back();
    }
}

void ScopedKinds::set(std::string_view name, BindingKind kind) {
    auto it = map_.find(name);
    if (it == map_.end()) {
        map_.emplace(std::string(name), kind);
        log_.push_back({std::string(name), std::nullopt});
        return;
    }
    log_.push_back({std::string(name), it->second});
    it->second = kind;
}

void ScopedKinds::restore(size_t mark) {
    while (log_.size() > mark) {
        Change& c = log_.back();
        if (c.previous) {
            map_[c.name] = *c.previous;
        } else {
            map_.erase(c.name);
        }
        log_.pop_back();
    }
}

// ---- chunk helpers ---------------------------------------------------------

// One table entry per distinct text of the chunk, found by hash.
uint32_t Compiler::name_index(std::string_view text) {
    auto it = name_indexes_.find(text);
    if (it != name_indexes_.end()) return it->second;
    uint32_t index = chunk_.add_name(make_text(std::string(text)));
    name_indexes_.emplace(std::string_view(chunk_.names.back()->text), index);
    return index;
}

size_t Compiler::emit_constant(Constant constant) {
    return emit(Opcode::LoadConst, add_constant(std::move(constant)));
}

CompileStatus Compiler::patch_jump(size_t at) {
    if (!chunk_.patch_jump(at)) return fail(std::string("Attempted to patch non-jump instruction"));
    return Unit{};
}

CompileStatus Compiler::set_jump_target(size_t at, size_t target) {
    if (!chunk_.set_jump_target(at, target)) return fail(std::string("Attempted to set target on non-jump instruction"));
    return Unit{};
}

// ---- scopes ----------------------------------------------------------------

void Compiler::begin_scope() {
    scope_saves_.push_back({wildcard_import_in_scope_, locals_.size(), dynamic_names_.mark(), scoped_globals_.mark()});
    scope_depth_ += 1;
}

// Names declared or recorded inside the scope are forgotten; their slots
// stay allocated.
void Compiler::end_scope() {
    if (!scope_saves_.empty()) {
        const SavedScope& saved = scope_saves_.back();
        wildcard_import_in_scope_ = saved.wildcard_import_in_scope;
        scoped_globals_.restore(saved.scoped_globals_mark);
        dynamic_names_.restore(saved.dynamic_mark);
        if (locals_.size() > saved.locals_length) locals_.resize(saved.locals_length);
        scope_saves_.pop_back();
    }
    if (scope_depth_ > 0) scope_depth_ -= 1;
}

void Compiler::enter_runtime_scope() {
    if (slot_locals_) return;
    emit(Opcode::PushScope);
    runtime_scope_count_ += 1;
}

void Compiler::exit_runtime_scope() {
    if (slot_locals_) return;
    emit(Opcode::PopScope);
    runtime_scope_count_ -= 1;
}

// A return leaves every open run-time scope of the chunk at once.
void Compiler::emit_scope_unwind() {
    for (size_t i = 0; i < runtime_scope_count_; ++i) emit(Opcode::PopScope);
}

// ---- locals and upvalues ---------------------------------------------------

size_t Compiler::add_local(std::string_view name, size_t depth, BindingKind kind) {
    if (!case_locals_.empty() && case_locals_.back().depth == depth) {
        size_t slot = chain_slot(name, kind);
        locals_.push_back({std::string(name), depth, slot, kind});
        return slot;
    }
    size_t slot = next_local_slot_++;
    locals_.push_back({std::string(name), depth, slot, kind});
    chunk_.local_names.emplace_back(name);
    chunk_.local_binding_kinds.push_back(kind);
    return slot;
}

bool Compiler::has_local_at_current_depth(std::string_view name) const {
    for (const LocalEntry& local : locals_) {
        if (local.depth == scope_depth_ && local.name == name) return true;
    }
    return false;
}

Result<size_t, std::string> Compiler::declare_local(std::string_view name, BindingKind kind) {
    if (has_local_at_current_depth(name)) {
        return fail("Duplicate declaration in the same scope: " + std::string(name));
    }
    return add_local(name, scope_depth_, kind);
}

std::optional<size_t> Compiler::resolve_local(std::string_view name) const {
    if (!slot_locals_) return std::nullopt;
    for (auto it = locals_.rbegin(); it != locals_.rend(); ++it) {
        if (it->name == name && it->depth <= scope_depth_) return it->slot;
    }
    return std::nullopt;
}

std::optional<size_t> Compiler::resolve_upvalue(std::string_view name) {
    if (!slot_locals_ || dynamic_names_.contains(name)) return std::nullopt;
    if (captured_names_.find(name) != captured_names_.end()) {
        for (size_t i = 0; i < chunk_.upvalues.size(); ++i) {
            if (chunk_.upvalues[i] == name) return i;
        }
    }
    CaptureSpec spec;
    auto it = enclosing_slots_.find(name);
    if (it != enclosing_slots_.end()) {
        spec = it->second;
    } else if (enclosing_test_ && enclosing_test_(name)) {
        spec.kind = enclosing_test_is_parents_ ? CaptureSpec::Kind::ParentUpvalue : CaptureSpec::Kind::Environment;
        spec.name = std::string(name);
    } else if (wildcard_import_distance_) {
        spec.kind = *wildcard_import_distance_ == 0 ? CaptureSpec::Kind::Named : CaptureSpec::Kind::ParentUpvalue;
        spec.name = std::string(name);
    } else {
        return std::nullopt;
    }
    chunk_.upvalues.emplace_back(name);
    captured_names_.emplace(name);
    capture_specs_.push_back(std::move(spec));
    return chunk_.upvalues.size() - 1;
}

// How each name visible here would be captured by a function nested here;
// later steps replace earlier entries, so the innermost declaration wins.
TextMap<CaptureSpec> Compiler::enclosing_slot_map() const {
    TextMap<CaptureSpec> map;
    auto put = [&map](const std::string& name, CaptureSpec spec) { map.insert_or_assign(name, std::move(spec)); };
    for (const auto& [name, spec] : enclosing_slots_) {
        put(name, {CaptureSpec::Kind::ParentUpvalue, 0, name, spec.binding});
    }
    for (size_t i = 0; i < chunk_.upvalues.size(); ++i) {
        BindingKind kind = i < capture_specs_.size() ? capture_specs_[i].binding : BindingKind::Mutable;
        put(chunk_.upvalues[i], {CaptureSpec::Kind::ParentUpvalue, 0, chunk_.upvalues[i], kind});
    }
    for (const auto& name : dynamic_names_.items()) put(name, {CaptureSpec::Kind::Named, 0, name});
    for (const auto& [name, kind] : scoped_globals_.items()) {
        put(name, {CaptureSpec::Kind::Environment, 0, name, kind});
    }
    if (slot_locals_) {
        for (const LocalEntry& local : locals_) put(local.name, {CaptureSpec::Kind::Local, local.slot, {}, local.kind});
    }
    return map;
}

// Captures chain outward lazily: a parent upvalue may make the outer
// function capture the name too.
CompileStatus Compiler::finish_capture_sources(Compiler& outer, Compiler& nested) {
    std::vector<VariableSlot> sources;
    sources.reserve(nested.capture_specs_.size());
    for (const CaptureSpec& spec : nested.capture_specs_) {
        switch (spec.kind) {
            case CaptureSpec::Kind::Local: sources.push_back(VariableSlot::local(spec.slot)); break;
            case CaptureSpec::Kind::Named: sources.push_back(VariableSlot::named(spec.name)); break;
            case CaptureSpec::Kind::Environment:
                sources.push_back(VariableSlot::environment(spec.name, spec.binding));
                break;
            case CaptureSpec::Kind::ParentUpvalue: {
                std::optional<size_t> index = outer.resolve_upvalue(spec.name);
                if (!index) return fail("Unresolved lexical capture: " + spec.name);
                sources.push_back(VariableSlot::upvalue(*index));
                break;
            }
        }
    }
    nested.chunk_.capture_sources = std::move(sources);
    return Unit{};
}

const NameSet& Compiler::body_names() {
    if (!body_names_) body_names_ = own_body_ ? collect_free_names(*own_body_) : NameSet{};
    return *body_names_;
}

NameSet collect_free_names(const StmtList& statements) {
    NameSet names;
    for (const Stmt& stmt : statements) walk_stmt_free_names(stmt, names);
    return names;
}

// A body that mentions a name only some ways through a match declared is
// compiled once per way, each capturing what the name means on that way:
// its slot holds nothing on the ways that did not declare it.
CompileStatus Compiler::compile_nested_body(const NestedBody& spec) {
    constexpr size_t kMostWays = 4;  // 2^4 copies of one body at most
    std::vector<std::string> guarded;
    auto flagged = [](const LocalEntry& local) { return local.set_flag.has_value(); };
    if (slot_locals_ && std::any_of(locals_.begin(), locals_.end(), flagged)) {
        for (const std::string& name : collect_free_names(spec.body)) {
            bool param = std::find(spec.params.begin(), spec.params.end(), name) != spec.params.end();
            if (!param && is_guarded_local(name)) guarded.push_back(name);
        }
        std::sort(guarded.begin(), guarded.end());
    }
    if (guarded.empty()) return compile_closure(spec);
    if (guarded.size() > kMostWays) return compile_closure_past_guards(guarded, spec);
    return compile_guarded_uses(guarded, [&] { return compile_closure(spec); });
}

// Too many ways to copy the body: it sees what each name means without the
// match's declaration, never a slot that may hold nothing or a stale value.
CompileStatus Compiler::compile_closure_past_guards(const std::vector<std::string>& guarded, const NestedBody& spec) {
    std::vector<std::pair<size_t, std::string>> hidden;
    for (const std::string& name : guarded) {
        const LocalEntry* local = find_local(name);
        if (!local || !local->set_flag) continue;
        size_t index = static_cast<size_t>(local - locals_.data());
        hidden.emplace_back(index, std::exchange(locals_[index].name, " hidden"));
    }
    CompileStatus status = compile_closure(spec);
    for (auto& [index, name] : hidden) locals_[index].name = std::move(name);
    return status;
}

// Compiles a function body into its own chunk and leaves a MakeClosure of
// it in this one.
CompileStatus Compiler::compile_closure(const NestedBody& spec) {
    Compiler nested;
    nested.chunk_.name = spec.name;
    nested.chunk_.params = spec.params;
    nested.chunk_.is_async = spec.is_async;
    nested.chunk_.is_generator = spec.is_generator;
    nested.scope_depth_ = 1;
    nested.slot_locals_ = true;
    for (const std::string& param : spec.params) {
        auto slot = nested.declare_local(param, BindingKind::Mutable);
        if (!slot) return fail(std::move(slot).error());
    }
    nested.enclosing_slots_ = enclosing_slot_map();
    if (enclosing_test_) {
        nested.enclosing_test_ = enclosing_test_;
        nested.enclosing_test_is_parents_ = true;
    }
    if (wildcard_import_in_scope_) {
        nested.wildcard_import_distance_ = 0;
    } else if (wildcard_import_distance_) {
        nested.wildcard_import_distance_ = *wildcard_import_distance_ + 1;
    }
    // Only a declaration below the top level may see itself, so only then is
    // the body walked for the names it mentions.
    nested.own_body_ = &spec.body;
    if (spec.self_name) nested.free_names_ = collect_free_names(spec.body);
    if (spec.self_name && nested.free_names_.count(*spec.self_name) != 0) {
        nested.chunk_.lexical_self = *spec.self_name;
        nested.enclosing_slots_.erase(*spec.self_name);
        nested.dynamic_names_.insert(*spec.self_name);
    }
    if (spec.field_names) {
        for (const std::string& field : *spec.field_names) nested.dynamic_names_.insert(field);
    }
    for (const Stmt& stmt : spec.body) {
        auto status = nested.compile_statement(stmt);
        if (!status) return status;
    }
    // A yield makes the body a generator, which an async one cannot be.
    if (nested.chunk_.is_async && nested.chunk_.is_generator) {
        return fail(std::string("Async generators are not supported"));
    }
    nested.emit(Opcode::ReturnNone);
    nested.chunk_.local_count = nested.next_local_slot_;
    auto finished = finish_capture_sources(*this, nested);
    if (!finished) return finished;
    size_t index = add_constant(Constant::function(std::move(nested.chunk_)));
    emit(Opcode::MakeClosure, index);
    return Unit{};
}

}  // namespace zorv
