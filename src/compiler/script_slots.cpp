// Slots for the names a top-level block declares. Outside functions such a
// name lives in a scope of the globals, where anything that looks names up
// by text while the block runs can see it: a method it calls, a dotted
// call's head, a struct's type. A block none of that can reach, and whose
// declarations the slot rules accept as the scopes do, keeps its names in
// slots of the script's frame instead.
#include <cctype>

#include "builtins/dotted_names.hpp"
#include "compiler/compiler.hpp"

namespace zorv {

namespace {

// Walks one top-level statement: refuses what slots would change, and
// collects what it declares and the names it looks up by text.
struct RegionCheck {
    bool ok = true;
    TextSet declared;
    TextSet by_text;  // dotted-call heads and struct type names of the region
    // A let or const whose elements are written: the slot's refusal names
    // the write a mutation, the scope's a reassignment.
    TextSet immutable;
    TextSet element_roots;
    // What match cases declare (their names outlive the match), and the
    // names the region's closures use: a closure never takes a case's slot.
    TextSet case_names;
    NameSet closure_names;

    // Each block is one scope; `initial` holds what its statement declared
    // around it (a for loop's variable shares the body's compile-time scope).
    void block(const StmtList& body, TextSet scope = {}) {
        for (const Stmt& stmt : body) {
            if (!ok) return;
            statement(stmt, scope);
        }
    }

    // A body whose one scope a name joins first: a for loop's variable, a
    // handler's error.
    void block_with(const std::string& name, const StmtList& body) {
        TextSet scope;
        declare(name, scope);
        block(body, std::move(scope));
    }

    void declare(const std::string& name, TextSet& scope) {
        // The for loop's hidden names take the same form.
        if (name.rfind("__", 0) == 0 || !scope.insert(name).second) ok = false;
        declared.insert(name);
    }

    // Each name a let's pattern binds, nested arrays and their rests too.
    void pattern(const Pattern& p, bool is_mutable, TextSet& scope) {
        auto bind = [&](const std::string& name) {
            declare(name, scope);
            if (!is_mutable) immutable.insert(name);
        };
        switch (p.kind) {
            case Pattern::Kind::Identifier: bind(p.name); break;
            case Pattern::Kind::Array:
                // Only names take slots; a nested pattern binds by text.
                for (const Pattern& element : p.elements) {
                    if (element.kind == Pattern::Kind::Identifier && !element.rest) {
                        bind(element.name);
                    } else if (element.kind != Pattern::Kind::Ignore) {
                        ok = false;
                    }
                }
                if (p.rest) bind(*p.rest);
                break;
            case Pattern::Kind::Dict: ok = false; break;
            case Pattern::Kind::Ignore: break;
        }
    }

    void statement(const Stmt& stmt, TextSet& scope) {
        if (const auto* let = stmt.get_if<st::Let>()) {
            pattern(let->pattern, let->is_mutable, scope);
            expression(let->value);
        } else if (const auto* decl = stmt.get_if<st::Const>()) {
            declare(decl->name, scope);
            immutable.insert(decl->name);
            expression(decl->value);
        } else if (const auto* assign = stmt.get_if<st::Assign>()) {
            const Expr* target = &assign->target;
            if (const auto* field = target->get_if<ex::FieldAccess>()) target = field->object.get();
            if (const auto* element = target->get_if<ex::IndexAccess>()) {
                if (const auto* root = element->object->get_if<ex::Identifier>()) element_roots.insert(root->name);
            }
            expression(assign->target);
            expression(assign->value);
        } else if (const auto* expr = stmt.get_if<st::ExprStmt>()) {
            expression(expr->expr);
        } else if (const auto* ret = stmt.get_if<st::Return>()) {
            if (ret->value) expression(*ret->value);
        } else if (const auto* branch = stmt.get_if<st::If>()) {
            expression(branch->condition);
            block(branch->then_branch);
            if (branch->else_branch) block(*branch->else_branch);
        } else if (const auto* loop = stmt.get_if<st::Loop>()) {
            if (loop->condition) expression(*loop->condition);
            block(loop->body);
        } else if (const auto* loop = stmt.get_if<st::While>()) {
            expression(loop->condition);
            block(loop->body);
        } else if (const auto* loop = stmt.get_if<st::For>()) {
            expression(loop->iterable);
            block_with(loop->var, loop->body);
        } else if (const auto* inner = stmt.get_if<st::Block>()) {
            block(inner->body);
        } else if (const auto* attempt = stmt.get_if<st::TryExcept>()) {
            block(attempt->try_block);
            block_with(attempt->except_var, attempt->except_block);
        } else if (const auto* cases = stmt.get_if<st::Match>()) {
            match(*cases, scope);
        } else if (!stmt.is<st::Break>() && !stmt.is<st::Continue>()) {
            // Functions, types, imports, tasks and tests bind or look up
            // names of their own.
            ok = false;
        }
    }

    // A case pushes no scope: each case's binding and declarations live in
    // a scope of its own while it compiles, then all of them join the
    // enclosing one. A name two cases share is one slot; a name the
    // enclosing scope, another match or a nested one also declares is
    // refused, as their flags would be shared.
    void match(const st::Match& stmt, TextSet& scope) {
        expression(stmt.value);
        TextSet before = case_names;
        TextSet all;
        auto one = [&](const StmtList& body, std::string_view binding) {
            TextSet own;
            if (!binding.empty()) declare(std::string(binding), own);
            for (const Stmt& inner : body) {
                if (!ok) return;
                statement(inner, own);
            }
            all.insert(own.begin(), own.end());
        };
        for (const auto& [pattern, body] : stmt.cases) one(body, case_pattern_binding(pattern));
        if (stmt.default_case) one(*stmt.default_case, {});
        for (const std::string& name : all) {
            if (scope.count(name) || before.count(name)) ok = false;
            scope.insert(name);
            case_names.insert(name);
        }
    }

    void expressions(const std::vector<Expr>& list) {
        for (const Expr& e : list) expression(e);
    }

    void expression(const Expr& expr) {
        if (!ok) return;
        std::visit(
            [this, &expr](const auto& node) {
                using T = std::decay_t<decltype(node)>;
                if constexpr (std::is_same_v<T, ex::Function>) {
                    // Its body is a function's: it captures the region's
                    // slots as a function's closures capture locals.
                    if (node.is_generator || node.is_async) ok = false;
                    walk_expr_free_names(expr, closure_names);
                } else if constexpr (std::is_same_v<T, ex::Yield> || std::is_same_v<T, ex::Await> ||
                                     std::is_same_v<T, ex::Try>) {
                    ok = false;
                } else if constexpr (std::is_same_v<T, ex::InterpolatedString>) {
                    for (const InterpolationPart& part : node.parts) {
                        if (!part.is_text()) expression(*std::get<1>(part.value));
                    }
                } else if constexpr (std::is_same_v<T, ex::UnaryOp>) {
                    expression(*node.operand);
                } else if constexpr (std::is_same_v<T, ex::BinaryOp>) {
                    expression(*node.left);
                    expression(*node.right);
                } else if constexpr (std::is_same_v<T, ex::Call>) {
                    expression(*node.function);
                    expressions(node.args);
                } else if constexpr (std::is_same_v<T, ex::Tag>) {
                    expressions(node.args);
                } else if constexpr (std::is_same_v<T, ex::StructInstance>) {
                    by_text.insert(node.name);
                    for (const auto& field : node.fields) expression(field.second);
                } else if constexpr (std::is_same_v<T, ex::FieldAccess>) {
                    expression(*node.object);
                } else if constexpr (std::is_same_v<T, ex::ArrayLiteral>) {
                    for (const ArrayElement& e : node.elements) expression(*e.expr);
                } else if constexpr (std::is_same_v<T, ex::DictLiteral>) {
                    for (const DictEntry& e : node.entries) {
                        expression(*e.key);
                        if (e.value) expression(**e.value);
                    }
                } else if constexpr (std::is_same_v<T, ex::IndexAccess>) {
                    expression(*node.object);
                    expression(*node.index);
                } else if constexpr (std::is_same_v<T, ex::Spread> || std::is_same_v<T, ex::Ok> ||
                                     std::is_same_v<T, ex::Err> || std::is_same_v<T, ex::Some>) {
                    expression(*node.expr);
                } else if constexpr (std::is_same_v<T, ex::MethodCall>) {
                    // Only a head that may name a dotted builtin is looked up
                    // by text; any other is the receiver's value either way.
                    if (const auto* head = node.object->template get_if<ex::Identifier>()) {
                        if (dotted_builtin_name(head->name, node.method)) by_text.insert(head->name);
                    }
                    expression(*node.object);
                    expressions(node.args);
                }
            },
            expr.node);
    }
};

// Every identifier-like word of a text: a pattern's or a dotted call's
// text names its parts by text too.
void add_words(std::string_view text, TextSet& words) {
    size_t i = 0;
    while (i < text.size()) {
        auto word_char = [&](size_t at) {
            unsigned char c = static_cast<unsigned char>(text[at]);
            return std::isalnum(c) || c == '_' || c >= 0x80;
        };
        if (!word_char(i)) {
            ++i;
            continue;
        }
        size_t start = i;
        while (i < text.size() && word_char(i)) ++i;
        words.emplace(text.substr(start, i - start));
    }
}

// A method (a chunk named Type.method) runs on its caller's scopes; any
// other function sees the globals alone, never a block's names.
bool runs_on_caller_scopes(const BytecodeChunk& chunk) {
    return chunk.name && chunk.name->find('.') != std::string::npos;
}

// What the methods of a chunk may look up by text while they run.
void add_function_words(const BytecodeChunk& chunk, TextSet& words) {
    for (const Constant& constant : chunk.constants) {
        const BytecodeChunk* nested = constant.chunk();
        if (!nested) continue;
        if (!runs_on_caller_scopes(*nested)) {
            add_function_words(*nested, words);
            continue;
        }
        // A dotted call names its builtin in a text constant.
        for (const Constant& text : nested->constants) {
            if (text.kind() == Constant::Kind::String) add_words(std::get<std::string>(text.value), words);
        }
        for (const StrRef& name : nested->names) add_words(name->text, words);
        for (const std::string& name : nested->upvalues) add_words(name, words);
        if (nested->capture_sources) {
            for (const VariableSlot& source : *nested->capture_sources) add_words(source.name, words);
        }
        if (nested->lexical_self) add_words(*nested->lexical_self, words);
        add_function_words(*nested, words);
    }
}

}  // namespace

bool Compiler::opens_slot_region(const Stmt& stmt) {
    if (!script_slots_ || slot_locals_ || scope_depth_ != 0) return false;
    if (!stmt.is<st::While>() && !stmt.is<st::Loop>() && !stmt.is<st::For>() && !stmt.is<st::If>() &&
        !stmt.is<st::Block>())
        return false;
    RegionCheck check;
    TextSet outer;
    check.statement(stmt, outer);
    if (!check.ok || check.declared.empty()) return false;
    for (const std::string& name : check.by_text) {
        if (check.declared.count(name)) return false;
    }
    for (const std::string& name : check.element_roots) {
        if (check.immutable.count(name)) return false;
    }
    for (const std::string& name : check.case_names) {
        if (check.closure_names.count(name)) return false;
    }
    for (const std::string& name : check.declared) slotted_names_.insert(name);
    return true;
}

// The statement compiled as a function body compiles its blocks.
CompileStatus Compiler::compile_slot_region(const Stmt& stmt) {
    slot_locals_ = true;
    region_locals_ = true;
    auto status = compile_statement(stmt);
    slot_locals_ = false;
    region_locals_ = false;
    return status;
}

// Whether a name some region took could be looked up by text after all:
// by a method of the program, as a type's name, or by an imported
// module's code, whose names are not known here.
bool Compiler::slots_seen_by_text(const BytecodeChunk& script, const StmtList& program) const {
    if (slotted_names_.empty()) return false;
    TextSet words;
    add_function_words(script, words);
    auto imports = [](std::string_view text) { return text == "__vm_import_all" || text == "__vm_import_symbol"; };
    for (const StrRef& name : script.names) {
        if (imports(name->text)) return true;
    }
    for (const std::string& word : words) {
        if (imports(word)) return true;
    }
    for (const Stmt& stmt : program) {
        const Stmt* inner = &stmt;
        if (const auto* exported = stmt.get_if<st::Export>()) inner = &*exported->stmt;
        if (const auto* type = inner->get_if<st::StructDef>()) words.insert(type->name);
        if (const auto* type = inner->get_if<st::EnumDef>()) {
            words.insert(type->name);
            for (const std::string& variant : type->variants) add_words(variant, words);
        }
    }
    for (const std::string& name : slotted_names_) {
        if (words.count(name)) return true;
    }
    return false;
}

}  // namespace zorv
