// Statement lowering. Every statement leaves the value stack as it found
// it; stores leave the stored value for the statement to pop.
#include "compiler/compiler.hpp"

#include <algorithm>
#include <cctype>

#include "parser/take_shape.hpp"
#include "support/utf8_text.hpp"

namespace zorv {

namespace {

// `s = s + "literal"` with s a plain name: the literal, else null.
const std::string* self_append_literal(const Expr& target, const Expr& value) {
    const auto* name = target.get_if<ex::Identifier>();
    const auto* sum = value.get_if<ex::BinaryOp>();
    if (!name || !sum || sum->op != "+") return nullptr;
    const auto* left = sum->left->get_if<ex::Identifier>();
    const auto* literal = sum->right->get_if<ex::String>();
    if (!left || !literal || left->name != name->name) return nullptr;
    return &literal->value;
}

}  // namespace

// The one code point of a text holding exactly one character.
std::optional<char32_t> single_character(std::string_view text) {
    if (text.size() == 1 && static_cast<unsigned char>(text[0]) < 0x80) return static_cast<char32_t>(text[0]);
    size_t length = text.empty() ? 0 : utf8_sequence_length(text, 0);
    if (length == 0 || length != text.size()) return std::nullopt;
    return static_cast<char32_t>(utf8_decode(text, 0, length));
}

CompileStatus Compiler::compile_statement(const Stmt& stmt) {
    return std::visit(
        [this](const auto& node) -> CompileStatus {
            using T = std::decay_t<decltype(node)>;
            if constexpr (std::is_same_v<T, st::Let>) {
                return compile_let(node);
            } else if constexpr (std::is_same_v<T, st::Const>) {
                return compile_const(node);
            } else if constexpr (std::is_same_v<T, st::Assign>) {
                return compile_assign(node);
            } else if constexpr (std::is_same_v<T, st::FuncDef>) {
                return compile_func_def(node);
            } else if constexpr (std::is_same_v<T, st::Match>) {
                return compile_match(node);
            } else if constexpr (std::is_same_v<T, st::ExprStmt>) {
                auto status = compile_expression(node.expr);
                if (status) emit(Opcode::Pop);
                return status;
            } else if constexpr (std::is_same_v<T, st::Return>) {
                return compile_return(node);
            } else if constexpr (std::is_same_v<T, st::If>) {
                return compile_if(node);
            } else if constexpr (std::is_same_v<T, st::Loop>) {
                return compile_while(node.condition ? &*node.condition : nullptr, node.body);
            } else if constexpr (std::is_same_v<T, st::For>) {
                return compile_for(node);
            } else if constexpr (std::is_same_v<T, st::While>) {
                if (!try_fused_while(node)) return compile_while(&node.condition, node.body);
                // The fused loop skips this jump when its operands are not
                // the kinds it handles, and the plain loop runs instead.
                size_t over_plain = emit(Opcode::Jump);
                if (auto status = compile_while(&node.condition, node.body); !status) return status;
                return patch_jump(over_plain);
            } else if constexpr (std::is_same_v<T, st::Break>) {
                return compile_loop_jump(true);
            } else if constexpr (std::is_same_v<T, st::Continue>) {
                return compile_loop_jump(false);
            } else if constexpr (std::is_same_v<T, st::TryExcept>) {
                return compile_try(node);
            } else if constexpr (std::is_same_v<T, st::Block>) {
                return compile_scoped_body(node.body);
            } else if constexpr (std::is_same_v<T, st::Import>) {
                return compile_import(node);
            } else if constexpr (std::is_same_v<T, st::Export>) {
                return compile_statement(*node.stmt);
            } else if constexpr (std::is_same_v<T, st::StructDef>) {
                return compile_struct_def(node);
            } else if constexpr (std::is_same_v<T, st::Spawn>) {
                return compile_spawn(node);
            } else {
                // Enums, tests and their hooks produce no code.
                return Unit{};
            }
        },
        stmt.node);
}

CompileStatus Compiler::compile_block_body(const StmtList& body) {
    for (size_t i = 0; i < body.size();) {
        TakeShape shape = take_shape_at(body, i);
        size_t count = shape && shape.pair_dies ? shape.length : 1;
        for (size_t end = i + count; i < end; ++i) {
            auto status = compile_statement(body[i]);
            if (!status) return status;
        }
        if (count > 1) release_dead_pair(shape.pair);
    }
    return Unit{};
}

// After `let p = pop(q); q = p[0]` the pair still holds q's collection,
// so q's next update would copy it; p is read no more, and lets it go.
void Compiler::release_dead_pair(const std::string& pair) {
    std::optional<size_t> slot = resolve_local(pair);
    if (!slot) return;
    emit_constant(Constant::none());
    emit(Opcode::DefineLocal, *slot);
    emit(Opcode::Pop);
}

// A block that is its own scope on both sides: compile time, and at run time
// outside functions, where names live in the environment's scopes.
CompileStatus Compiler::compile_scoped_body(const StmtList& body) {
    enter_runtime_scope();
    begin_scope();
    auto status = compile_block_body(body);
    end_scope();
    exit_runtime_scope();
    return status;
}

CompileStatus Compiler::compile_let(const st::Let& let) {
    auto status = compile_expression(let.value);
    if (!status) return status;
    status = bind_pattern(let.pattern, let.is_mutable ? BindingKind::Mutable : BindingKind::LetImmutable);
    if (!status) return status;
    emit(Opcode::Pop);
    return Unit{};
}

CompileStatus Compiler::compile_const(const st::Const& decl) {
    auto status = compile_expression(decl.value);
    if (!status) return status;
    if (slot_locals_ && scope_depth_ > 0) {
        auto slot = declare_local(decl.name, BindingKind::Const);
        if (!slot) return fail(std::move(slot).error());
        emit(Opcode::DefineLocal, *slot);
    } else {
        if (scope_depth_ > 0) scoped_globals_.set(decl.name, BindingKind::Const);
        emit(Instruction::with_kind(Opcode::DefineGlobal, name_index(decl.name), BindingKind::Const));
    }
    emit(Opcode::Pop);
    return Unit{};
}

CompileStatus Compiler::compile_assign(const st::Assign& assign) {
    if (const std::string* literal = self_append_literal(assign.target, assign.value)) {
        const std::string& name = assign.target.as<ex::Identifier>().name;
        if (auto slot = resolve_local(name); slot && !is_guarded_local(name)) {
            if (auto c = single_character(*literal)) {
                emit(Instruction(Opcode::AppendConstCharInPlace, *slot, *c));
            } else {
                emit(Instruction(Opcode::AppendConstStringInPlace, *slot, name_index(*literal)));
            }
            return Unit{};
        }
    }
    auto status = compile_expression(assign.value);
    if (!status) return status;
    status = compile_assignment_target(assign.target);
    if (!status) return status;
    emit(Opcode::Pop);
    return Unit{};
}

namespace {

// An index that may be evaluated twice: reading it has no effect.
bool is_plain_index(const Expr& index) {
    return index.is<ex::Identifier>() || index.is<ex::Int>() || index.is<ex::String>();
}

// Holds the index of `a[f()].x = v` between the read and the write back;
// no script name can contain a blank.
constexpr std::string_view kElementIndexTemp = " element index";

constexpr std::string_view kComplexIndex = "Complex index assignment not yet supported";
constexpr std::string_view kComplexField = "Complex field assignment not yet supported";

std::string mutation_refusal(BindingKind kind, const Expr& root) {
    return refused_binding_message(kind, root.as<ex::Identifier>().name, true);
}

}  // namespace

// Stores the value on top of the stack into the target, leaving one value.
CompileStatus Compiler::compile_assignment_target(const Expr& target, bool mutation) {
    if (const auto* id = target.get_if<ex::Identifier>()) {
        size_t store_kind = mutation ? kStoreAfterMutation : 0;
        if (auto slot = resolve_local(id->name)) {
            if (is_guarded_local(id->name)) {
                return compile_guarded_use(id->name, [&] { return compile_assignment_target(target, mutation); });
            }
            emit(Instruction(Opcode::StoreLocal, *slot, store_kind));
        } else if (auto up = resolve_upvalue(id->name)) {
            BindingKind kind = *up < capture_specs_.size() ? capture_specs_[*up].binding : BindingKind::Mutable;
            if (kind != BindingKind::Mutable) return compile_refused_store(kind, id->name, mutation);
            emit(Opcode::StoreCapture, *up);
        } else if (scope_depth_ > 0) {
            dynamic_names_.insert(id->name);
            emit_named(Opcode::StoreVar, id->name, store_kind);
        } else {
            emit_named(Opcode::StoreGlobal, id->name, store_kind);
        }
        return Unit{};
    }
    if (const auto* field = target.get_if<ex::FieldAccess>()) {
        const auto* element = field->object->get_if<ex::IndexAccess>();
        if (element && !element->object->is<ex::Identifier>()) {
            return compile_refused_target(element->index.get(), kComplexField);
        }
        if (!element && !field->object->is<ex::Identifier>()) return compile_refused_target(nullptr, kComplexField);
        const Expr& root = element ? *element->object : *field->object;
        if (auto kind = refused_capture(root.as<ex::Identifier>().name)) {
            if (element) return compile_refused_target(element->index.get(), mutation_refusal(*kind, root));
            return compile_refused_target(nullptr, mutation_refusal(*kind, root));
        }
        if (element && !is_plain_index(*element->index)) {
            return compile_element_field_assignment(*element, field->field);
        }
        auto status = compile_expression(*field->object);
        if (!status) return status;
        emit_named(Opcode::FieldSet, field->field);
        return compile_field_owner_store(*field->object);
    }
    if (const auto* index = target.get_if<ex::IndexAccess>()) {
        if (!index->object->is<ex::Identifier>()) return compile_refused_target(index->index.get(), kComplexIndex);
        return compile_index_assignment(*index);
    }
    return fail(std::string("Invalid assignment target"));
}

// Only targets rooted in a variable can be written back; a deeper one (an
// element of an element, a field of a field, ...) would change a copy that
// nothing stores, so it fails at run time like any runtime error, after its
// index has been evaluated, instead of dropping the write.
CompileStatus Compiler::compile_refused_target(const Expr* index, std::string_view message) {
    if (index) {
        auto status = compile_expression(*index);
        if (!status) return status;
        emit(Opcode::Pop);
    }
    uses_exceptions_ = true;
    emit_constant(Constant::string(std::string(message)));
    emit(Opcode::Throw);
    return Unit{};
}

// The kind of a captured `let` or `const` the code would write through; a
// closure holds a copy of it, so the write is refused here at once.
std::optional<BindingKind> Compiler::refused_capture(std::string_view name) {
    if (resolve_local(name)) return std::nullopt;
    std::optional<size_t> up = resolve_upvalue(name);
    if (!up || *up >= capture_specs_.size()) return std::nullopt;
    BindingKind kind = capture_specs_[*up].binding;
    if (kind == BindingKind::Mutable) return std::nullopt;
    return kind;
}

CompileStatus Compiler::compile_refused_store(BindingKind kind, std::string_view name, bool mutation) {
    return compile_refused_target(nullptr, refused_binding_message(kind, name, mutation));
}

// FieldSet leaves the updated object: it goes back where it came from, a
// variable (`p.x = v`) or an element of a variable (`ps[i].x = v`).
CompileStatus Compiler::compile_field_owner_store(const Expr& object) {
    if (object.is<ex::Identifier>()) return compile_assignment_target(object, true);
    const auto* index = object.get_if<ex::IndexAccess>();
    if (index && index->object->is<ex::Identifier>() && is_plain_index(*index->index)) {
        return compile_index_assignment(*index);
    }
    return Unit{};
}

// `a[f()].x = v`: the index is evaluated once, kept in a hidden temporary,
// and read again to store the updated element back.
CompileStatus Compiler::compile_element_field_assignment(const ex::IndexAccess& element, const std::string& field) {
    const std::string& container_name = element.object->as<ex::Identifier>().name;
    if (is_guarded_local(container_name)) {
        return compile_guarded_use(container_name, [&] { return compile_element_field_assignment(element, field); });
    }
    bool in_slots = slot_locals_ && scope_depth_ > 0;
    std::optional<size_t> temp = in_slots ? resolve_local(kElementIndexTemp) : std::nullopt;
    if (in_slots && !temp) temp = add_local(kElementIndexTemp, scope_depth_, BindingKind::Mutable);
    std::optional<size_t> container = resolve_local(element.object->as<ex::Identifier>().name);
    CompileStatus status = Unit{};
    if (!container) status = compile_expression(*element.object);
    if (status) status = compile_expression(*element.index);
    if (!status) return status;
    if (temp) {
        emit(Opcode::DefineLocal, *temp);
    } else {
        emit_named(Opcode::StoreGlobal, kElementIndexTemp);
    }
    if (container) {
        emit(Opcode::IndexGetInPlace, *container);
    } else {
        emit(Opcode::IndexGet);
    }
    emit_named(Opcode::FieldSet, field);
    std::function<CompileStatus()> load_index = [this, temp]() -> CompileStatus {
        if (temp) {
            emit(Opcode::LoadLocal, *temp);
        } else {
            emit_named(Opcode::LoadGlobal, kElementIndexTemp);
        }
        return Unit{};
    };
    return compile_index_assignment(element, &load_index);
}

CompileStatus Compiler::compile_index_assignment(const ex::IndexAccess& target,
                                                 const std::function<CompileStatus()>* index_code) {
    auto compile_index = [&]() -> CompileStatus {
        return index_code ? (*index_code)() : compile_expression(*target.index);
    };
    const auto* object_name = target.object->get_if<ex::Identifier>();
    if (object_name) {
        if (is_guarded_local(object_name->name)) {
            return compile_guarded_use(object_name->name,
                                       [&] { return compile_index_assignment(target, index_code); });
        }
        if (auto kind = refused_capture(object_name->name)) {
            if (index_code) return compile_refused_target(nullptr, mutation_refusal(*kind, *target.object));
            return compile_refused_target(target.index.get(), mutation_refusal(*kind, *target.object));
        }
        if (auto slot = resolve_local(object_name->name)) {
            auto status = compile_index();
            if (!status) return status;
            emit(Opcode::IndexSetInPlace, *slot);
            return Unit{};
        }
        // A global container is mutated where it lives, after its binding
        // has agreed to in-place mutation.
        if (scope_depth_ == 0 && captured_names_.find(object_name->name) == captured_names_.end()) {
            emit_named(Opcode::EnsureMutableGlobalForMutation, object_name->name);
            auto status = compile_expression(*target.object);
            if (status) status = compile_index();
            if (!status) return status;
            emit(Opcode::IndexSet);
            emit_named(Opcode::StoreGlobal, object_name->name);
            return Unit{};
        }
    }
    auto status = compile_expression(*target.object);
    if (status) status = compile_index();
    if (!status) return status;
    emit(Opcode::IndexSet);
    // A named container gets the updated value stored back; any other is
    // left for the statement's Pop.
    if (object_name) return compile_assignment_target(*target.object, true);
    return Unit{};
}

CompileStatus Compiler::compile_func_def(const st::FuncDef& def) {
    if (def.is_async && def.is_generator) return fail(std::string("Async generators are not supported"));
    NestedBody body{def.name, def.params, def.body, def.is_async, def.is_generator, std::nullopt, nullptr};
    if (scope_depth_ > 0) body.self_name = def.name;
    auto status = compile_nested_body(body);
    if (!status) return status;
    if (slot_locals_) {
        emit(Opcode::DefineLocal, add_local(def.name, scope_depth_, BindingKind::Mutable));
    } else {
        emit_named(Opcode::StoreGlobal, def.name);
    }
    emit(Opcode::Pop);
    return Unit{};
}

// The struct's name is bound to its definition, as an imported struct's is:
// a read of it is a value, and a method call on a struct named through it
// finds the methods there. A global one is declared by the native itself,
// over any earlier binding of the name, as the interpreter declares it.
void Compiler::bind_struct_def(const st::StructDef& def, const std::vector<std::string>& field_names) {
    emit_constant(Constant::string(def.name));
    std::vector<Constant> fields;
    for (const std::string& field : field_names) fields.push_back(Constant::string(field));
    emit_constant(Constant::array(std::move(fields)));
    emit_constant(Constant::boolean(!slot_locals_));
    size_t methods = 0;
    for (const Stmt& stmt : def.methods) {
        const auto* method = stmt.get_if<st::FuncDef>();
        if (!method) continue;
        emit_constant(Constant::string(method->name));
        emit_named(Opcode::LoadGlobal, def.name + "." + method->name);
        ++methods;
    }
    emit_named(Opcode::CallNative, kMakeStructDefNative, 3 + 2 * methods);
    if (slot_locals_) emit(Opcode::DefineLocal, add_local(def.name, scope_depth_, BindingKind::Mutable));
    emit(Opcode::Pop);
}

// Methods are globals named Struct.method.
CompileStatus Compiler::compile_struct_def(const st::StructDef& def) {
    std::vector<std::string> field_names;
    field_names.reserve(def.fields.size());
    for (const auto& field : def.fields) field_names.push_back(field.first);
    for (const Stmt& stmt : def.methods) {
        const auto* method = stmt.get_if<st::FuncDef>();
        if (!method) continue;
        if (method->is_async && method->is_generator) return fail(std::string("Async generators are not supported"));
        std::string full_name = def.name + "." + method->name;
        bool has_self = !method->params.empty() && method->params[0] == "self";
        NestedBody body{full_name,          method->params, method->body, method->is_async, method->is_generator,
                        std::nullopt,       has_self ? nullptr : &field_names};
        auto status = compile_nested_body(body);
        if (!status) return status;
        emit_named(Opcode::StoreGlobal, full_name);
        emit(Opcode::Pop);
    }
    bind_struct_def(def, field_names);
    return Unit{};
}

CompileStatus Compiler::compile_return(const st::Return& ret) {
    if (ret.value) {
        auto status = compile_expression(*ret.value);
        if (!status) return status;
        emit_scope_unwind();
        emit(Opcode::Return);
    } else {
        emit_scope_unwind();
        emit(Opcode::ReturnNone);
    }
    return Unit{};
}

CompileStatus Compiler::compile_if(const st::If& stmt) {
    auto status = compile_expression(stmt.condition);
    if (!status) return status;
    size_t to_else = emit(Opcode::JumpIfFalse);
    emit(Opcode::Pop);
    enter_runtime_scope();
    begin_scope();
    status = compile_block_body(stmt.then_branch);
    end_scope();
    exit_runtime_scope();
    if (!status) return status;
    size_t to_end = emit(Opcode::Jump);
    if (auto patched = patch_jump(to_else); !patched) return patched;
    emit(Opcode::Pop);
    if (stmt.else_branch) {
        enter_runtime_scope();
        begin_scope();
        status = compile_block_body(*stmt.else_branch);
        end_scope();
        exit_runtime_scope();
        if (!status) return status;
    }
    return patch_jump(to_end);
}

// The case test carries its text split as well: the variant name and the
// binding by name index (plus one), so no run of it parses the text.
void Compiler::emit_case_test(std::string_view pattern, std::string_view binding, bool into_slot, size_t further) {
    std::string_view name = pattern.substr(0, pattern.find('('));
    while (!name.empty() && std::isspace(static_cast<unsigned char>(name.back()))) name.remove_suffix(1);
    while (!name.empty() && std::isspace(static_cast<unsigned char>(name.front()))) name.remove_prefix(1);
    bool split = pattern.find('(') == std::string_view::npos || !binding.empty();
    size_t text = name_index(pattern);
    size_t head = split ? name_index(name) + 1 : 0;
    size_t bound = split && !binding.empty() ? name_index(binding) + 1 : 0;
    emit(Instruction(Opcode::MatchCasePattern, text, into_slot ? 1 + further : 0, head, bound));
}

// The names binding_1, binding_2, ... a case body reads are a tag's
// further fields, which the VM binds by name.
void Compiler::add_further_field_names(std::string_view binding, const StmtList& body) {
    for (const std::string& name : collect_free_names(body)) {
        if (name.size() <= binding.size() + 1 || !name.starts_with(binding) || name[binding.size()] != '_') continue;
        std::string_view digits = std::string_view(name).substr(binding.size() + 1);
        bool number = std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
        if (number && digits.front() != '0') dynamic_names_.insert(name);
    }
}

// A case's end: its body goes on past the match, and its failed test
// falls through to the next case.
CompileStatus Compiler::close_case(std::vector<size_t>& end_jumps, size_t to_next) {
    end_jumps.push_back(emit(Opcode::Jump));
    if (auto patched = patch_jump(to_next); !patched) return patched;
    emit(Opcode::Pop);
    emit(Opcode::EndCase);
    return Unit{};
}

CompileStatus Compiler::compile_match_cases(const st::Match& stmt) {
    auto status = compile_expression(stmt.value);
    if (!status) return status;
    std::vector<size_t> end_jumps;
    for (const auto& [pattern, body] : stmt.cases) {
        std::string_view binding = case_pattern_binding(pattern);
        if (slot_locals_ && !binding.empty()) {
            // The binding takes a flagged slot: the VM hands it over, and
            // the further fields of a tag the function reads; a top-level
            // block's further fields bind by name.
            std::vector<std::string> further = further_field_names(binding, body_names());
            size_t mark = dynamic_names_.mark();
            if (further.empty()) add_further_field_names(binding, body);
            emit(Opcode::BeginCase);
            emit_case_test(pattern, binding, true, further.size());
            size_t to_next = emit(Opcode::JumpIfFalse);
            emit(Opcode::Pop);
            status = compile_slot_case(binding, body, further);
            dynamic_names_.restore(mark);
            if (!status) return status;
            if (auto closed = close_case(end_jumps, to_next); !closed) return closed;
            continue;
        }
        size_t mark = dynamic_names_.mark();
        if (!binding.empty()) dynamic_names_.insert(binding);
        if (!binding.empty()) add_further_field_names(binding, body);
        emit(Opcode::BeginCase);
        emit_case_test(pattern, binding, false);
        size_t to_next = emit(Opcode::JumpIfFalse);
        emit(Opcode::Pop);
        emit(Opcode::Pop);
        status = compile_branch_body(body);
        dynamic_names_.restore(mark);
        if (!status) return status;
        if (auto closed = close_case(end_jumps, to_next); !closed) return closed;
    }
    emit(Opcode::Pop);
    if (stmt.default_case) {
        status = compile_branch_body(*stmt.default_case);
        if (!status) return status;
    }
    for (size_t jump : end_jumps) {
        if (auto patched = patch_jump(jump); !patched) return patched;
    }
    return Unit{};
}

// The try block and the except block are scopes of their own. Outside
// functions the except block's run-time scope opens before BeginCatch, so
// the error variable is bound in it and ends with it; a throw inside the try
// block unwinds the try block's scope with the rest.
CompileStatus Compiler::compile_try(const st::TryExcept& stmt) {
    uses_exceptions_ = true;
    size_t begin = emit(Opcode::BeginTry);
    open_try_blocks_ += 1;
    auto status = compile_scoped_body(stmt.try_block);
    open_try_blocks_ -= 1;
    if (!status) return status;
    emit(Opcode::EndTry);
    size_t skip = emit(Opcode::Jump);
    size_t catch_start = chunk_.instructions.size();
    if (auto set = set_jump_target(begin, catch_start); !set) return set;
    enter_runtime_scope();
    begin_scope();
    if (slot_locals_) {
        // A slot of the handler's scope: gone after it, and an inner handler
        // of the same name cannot overwrite it.
        emit_named(Opcode::BeginCatch, stmt.except_var, kCatchIntoStack);
        emit(Opcode::DefineLocal, add_local(stmt.except_var, scope_depth_, BindingKind::Mutable));
        emit(Opcode::Pop);
    } else {
        emit_named(Opcode::BeginCatch, stmt.except_var);
        dynamic_names_.insert(stmt.except_var);
    }
    status = compile_block_body(stmt.except_block);
    end_scope();
    exit_runtime_scope();
    if (!status) return status;
    emit(Opcode::EndCatch);
    if (auto patched = patch_jump(skip); !patched) return patched;
    chunk_.exception_handlers.push_back({begin, skip, catch_start, stmt.except_var});
    return Unit{};
}

// The VM answers the two import natives itself.
CompileStatus Compiler::compile_import(const st::Import& stmt) {
    size_t module = add_constant(Constant::string(stmt.module));
    if (!stmt.symbols) {
        if (scope_depth_ > 0) wildcard_import_in_scope_ = true;
        emit(Opcode::LoadConst, module);
        emit_named(Opcode::CallNative, "__vm_import_all", 1);
        emit(Opcode::Pop);
        return Unit{};
    }
    if (scope_depth_ > 0) {
        for (const std::string& symbol : *stmt.symbols) dynamic_names_.insert(symbol);
    }
    for (const std::string& symbol : *stmt.symbols) {
        size_t name = add_constant(Constant::string(symbol));
        emit(Opcode::LoadConst, module);
        emit(Opcode::LoadConst, name);
        emit_named(Opcode::CallNative, "__vm_import_symbol", 2);
        emit(Opcode::Pop);
    }
    return Unit{};
}

CompileStatus Compiler::compile_spawn(const st::Spawn& stmt) {
    static const std::vector<std::string> no_params;
    auto status = compile_nested_body({"<lambda>", no_params, stmt.body, false, false, std::nullopt, nullptr});
    if (!status) return status;
    emit(Opcode::SpawnDetached);
    return Unit{};
}

}  // namespace zorv
