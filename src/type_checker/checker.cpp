// The checker's driver: setup with the builtin table and module roots,
// hoisting of top-level functions and structs, scopes, and the sorted
// output of a check.
#include "type_checker/checker.hpp"

#include <functional>
#include <random>

#include "support/debug_form.hpp"
#include "module/module_loader.hpp"
#include "module/package_roots.hpp"
#include "type_checker/builtin_signatures.hpp"

namespace zorv {

// XOR with the seed and a multiply by an odd constant are both one-to-one, so two names share a
// full hash just when std::hash already gives them the same value. The seed changes which bucket a
// name lands in, and with it the iteration order.
size_t SeededNameHash::operator()(const std::string& name) const {
    size_t h = std::hash<std::string_view>{}(name) ^ seed;
    // One multiply spreads the seed over the bits the bucket index uses.
    return h * 0x9E3779B97F4A7C15ull;
}

// Strict ordering over components, walked with one cursor per path. Runs of slashes are skipped
// before each component, so "a//b" and "a/b" are equivalent and a set using this order keeps one
// of them.
bool PathOrder::operator()(const std::string& a, const std::string& b) const {
    size_t i = 0, j = 0;
    for (;;) {
        while (i < a.size() && a[i] == '/') ++i;
        while (j < b.size() && b[j] == '/') ++j;
        // A path that runs out first sorts first, so "a" comes before "a/b". When both run out
        // together the result is false, which std::set needs for equal keys.
        if (i == a.size() || j == b.size()) return i == a.size() && j != b.size();
        size_t ei = a.find('/', i), ej = b.find('/', j);
        if (ei == std::string::npos) ei = a.size();
        if (ej == std::string::npos) ej = b.size();
        // Whole components are compared, not characters across the separator. For "a/b" and
        // "a.b/c" the first step compares "a" with "a.b" and the shorter prefix wins, whereas a
        // plain string compare would put '.' ahead of '/'.
        int c = std::string_view(a).substr(i, ei - i).compare(std::string_view(b).substr(j, ej - j));
        if (c != 0) return c < 0;
        i = ei;
        j = ej;
    }
}

std::string type_debug_text(const Type& type) {
    DebugWriter out(false);
    write_type_debug(out, type);
    return out.take();
}

// Each table gets its own offset from the seed, so the same name hashes differently from table to
// table. The first argument of each is only a starting bucket count, not a limit.
TypeChecker::TypeChecker(ModuleParseCacheHandle cache, size_t seed)
    : variable_types(64, SeededNameHash{seed}),
      annotated_variables(16, SeededNameHash{seed + 1}),
      function_signatures(1024, SeededNameHash{seed + 2}),
      struct_types(16, SeededNameHash{seed + 3}),
      module_namespaces(8, SeededNameHash{seed + 4}),
      export_signature_cache(8, SeededNameHash{seed + 5}),
      export_variable_cache(8, SeededNameHash{seed + 6}),
      export_struct_cache(8, SeededNameHash{seed + 7}),
      module_cache(std::move(cache)) {}

// The mark is the log length on entry; the writes of this scope are the records from that index
// up.
void TypeChecker::push_scope() { scope_marks.push_back(scope_undo_log.size()); }

// Undoes the writes logged since the matching push_scope. Just variable_types and
// annotated_variables are covered; entries put into function_signatures or struct_types stay. With
// no open scope the call does nothing.
void TypeChecker::pop_scope() {
    if (scope_marks.empty()) return;
    size_t mark = scope_marks.back();
    scope_marks.pop_back();
    // Newest first matters when a name was written twice. If x was Int on entry and then became
    // Float and String, the log holds Int, Float; replay puts back Float, then Int, and the entry
    // state is reached.
    while (scope_undo_log.size() > mark) {
        ScopeUndo& undo = scope_undo_log.back();
        // The tables are changed directly here. Going through set_variable or set_annotated would
        // log the restoring writes too while an outer scope is open, and the loop would chase its
        // own records.
        if (undo.annotation) {
            if (undo.existed) annotated_variables.insert(std::move(undo.name));
            else annotated_variables.erase(undo.name);
        } else if (undo.existed) {
            // The previous type may itself be absent. The existed flag keeps a bound name of
            // unknown type apart from a name that was not bound at all, which is erased instead.
            variable_types.insert_or_assign(std::move(undo.name), std::move(undo.previous));
        } else {
            variable_types.erase(undo.name);
        }
        // Dropped last, because undo refers into this record until here.
        scope_undo_log.pop_back();
    }
}

// With no scope open nothing is logged, so writes at the outermost level are permanent.
void TypeChecker::set_variable(const std::string& name, MaybeType type) {
    auto found = variable_types.find(name);
    if (!scope_marks.empty()) {
        bool existed = found != variable_types.end();
        // The old type is copied into the log before the assignment below overwrites it.
        scope_undo_log.push_back(ScopeUndo{name, false, existed, existed ? found->second : std::nullopt});
    }
    if (found != variable_types.end()) found->second = std::move(type);
    else variable_types.emplace(name, std::move(type));
}

void TypeChecker::set_annotated(const std::string& name, bool annotated) {
    bool existed = annotated_variables.contains(name);
    // A call that changes nothing is not logged, so each annotation record stands for a real flip
    // and pop_scope can reverse it from the existed flag alone.
    if (existed == annotated) return;
    if (!scope_marks.empty()) scope_undo_log.push_back(ScopeUndo{name, true, existed, std::nullopt});
    if (annotated) annotated_variables.insert(name);
    else annotated_variables.erase(name);
}

void TypeChecker::bind(const std::string& name, MaybeType type) {
    set_variable(name, std::move(type));
    set_annotated(name, false);
}

// The returned reference lets a caller adjust the diagnostic just added. It points into the
// warnings vector, so it must not be kept across another warn call, which may reallocate the
// vector.
Diagnostic& TypeChecker::warn(std::string message, std::optional<std::string> help,
                              std::optional<std::string> note) {
    Diagnostic diagnostic = runtime_diagnostic(ErrorKind::TypeError, std::move(message));
    diagnostic.help = std::move(help);
    diagnostic.note = std::move(note);
    warnings.push_back(std::move(diagnostic));
    return warnings.back();
}

// Opens no scope of its own; a caller that wants the bindings of the list to end with it has to
// push and pop around the call.
void TypeChecker::check_statements(const StmtList& body) {
    for (const Stmt& stmt : body) check_statement(stmt);
}

// ---- signatures and struct records ------------------------------------------

FunctionSignature signature_from_declaration(size_t param_count, const std::vector<OptType>& annotations,
                                             const OptType& return_annotation, bool is_async) {
    FunctionSignature signature;
    signature.params.reserve(param_count);
    for (size_t i = 0; i < param_count; ++i) {
        // The annotation list may be shorter than the parameter list; parameters beyond its end
        // count as unannotated and become Any.
        bool typed = i < annotations.size() && annotations[i].has_value();
        signature.params.emplace_back(typed ? *annotations[i] : Type::simple(Type::Kind::Any));
    }
    // An async function declared to return Int is recorded as returning Promise of Int, and one
    // without a return annotation as Promise of Any. A plain function without one keeps an absent
    // return type.
    if (is_async) {
        Type inner = return_annotation ? *return_annotation : Type::simple(Type::Kind::Any);
        signature.return_type = Type{Type::Kind::Promise, {}, {std::move(inner)}};
    } else if (return_annotation) {
        signature.return_type = *return_annotation;
    }
    return signature;
}

StructTypeInfo struct_info_from_definition(const st::StructDef& definition) {
    StructTypeInfo info;
    for (const auto& [name, annotation] : definition.fields) {
        // An unannotated field is still listed, with an absent type, so that it is known to exist.
        // A repeated field name keeps its last type.
        info.fields.insert_or_assign(name, annotation ? MaybeType(*annotation) : std::nullopt);
    }
    for (const Stmt& method : definition.methods) {
        const auto* def = method.get_if<st::FuncDef>();
        if (!def) continue;
        FunctionSignature signature =
            signature_from_declaration(def->params.size(), def->param_types, def->return_type, def->is_async);
        // The receiver is not part of the recorded parameters: a method declared with (self, k) is
        // stored with k alone. Only a first parameter spelled "self" is removed.
        if (!def->params.empty() && def->params[0] == "self" && !signature.params.empty()) {
            signature.params.erase(signature.params.begin());
        }
        info.methods.insert_or_assign(def->name, std::move(signature));
    }
    return info;
}

static Type any_or(const MaybeType& type) { return type ? *type : Type::simple(Type::Kind::Any); }

// The return type is stored as the last element of args, after the parameters. Two parameters give
// three elements, and no parameters give one, so args is never empty.
Type signature_function_type(const FunctionSignature& signature) {
    Type function{Type::Kind::Function, {}, {}};
    function.args.reserve(signature.params.size() + 1);
    for (const auto& param : signature.params) function.args.push_back(any_or(param));
    function.args.push_back(any_or(signature.return_type));
    return function;
}

FunctionSignature resolved_signature(const FunctionSignature& signature) {
    FunctionSignature out;
    out.params.reserve(signature.params.size());
    for (const auto& param : signature.params) out.params.emplace_back(any_or(param));
    out.return_type = any_or(signature.return_type);
    return out;
}

StructTypeInfo resolved_struct(const StructTypeInfo& info) {
    StructTypeInfo out;
    for (const auto& [name, type] : info.fields) out.fields.emplace(name, any_or(type));
    for (const auto& [name, signature] : info.methods) out.methods.emplace(name, resolved_signature(signature));
    return out;
}

// Meant to be folded over a list starting from an absent type, which takes the first element as it
// is. Int, Float, Int gives Int, then Float, then Float; an absent next type counts as Any, and
// once Any is reached it stays.
MaybeType join_types(const MaybeType& accumulated, const MaybeType& next) {
    Type incoming = any_or(next);
    if (!accumulated) return incoming;
    if (*accumulated == incoming) return accumulated;
    bool int_float = (accumulated->kind == Type::Kind::Int && incoming.kind == Type::Kind::Float) ||
                     (accumulated->kind == Type::Kind::Float && incoming.kind == Type::Kind::Int);
    return Type::simple(int_float ? Type::Kind::Float : Type::Kind::Any);
}

// ---- the driver ---------------------------------------------------------------

namespace {

// The builtin table is filled into a plain table first, as its builder
// wants, and moved over into the checker's seeded one.
void register_builtins(TypeChecker& checker) {
    SignatureTable functions;
    VariableTypeTable variables;
    register_builtin_signatures(functions, variables);
    // Must follow the call above: names already present are skipped, and an alias copies its
    // canonical entry, which has to be there by then.
    register_remaining_builtin_names(functions);
    for (auto& [name, signature] : functions) checker.function_signatures.emplace(name, std::move(signature));
    for (auto& [name, type] : variables) checker.set_variable(name, std::move(type));
}

void add_module_roots(TypeChecker& checker, const std::vector<std::string>& extra_roots) {
    // The roots are kept in this order: those from the environment, package directories of the
    // current directory, then each extra root followed by its own package directories.
    checker.module_roots = search_roots_from_env();
    for (std::string& dir : installed_package_dirs(current_dir_or_dot())) checker.module_roots.push_back(std::move(dir));
    for (const std::string& root : extra_roots) {
        checker.module_roots.push_back(root);
        for (std::string& dir : installed_package_dirs(root)) checker.module_roots.push_back(std::move(dir));
        checker.report_unknown_modules = true;
    }
}

// Peels at most one export layer and returns a reference into the program itself, which must
// outlive its use.
const Stmt& unwrap_export(const Stmt& stmt) {
    const Stmt* inner = &stmt;
    if (const auto* exported = inner->get_if<st::Export>()) inner = exported->stmt.get();
    return *inner;
}

// Calls may come before the declarations they call.
void hoist_declarations(TypeChecker& checker, const StmtList& program) {
    // Only top-level declarations are seen, exported or not; those nested in blocks are left to
    // the later walk.
    for (const Stmt& top : program) {
        const Stmt& stmt = unwrap_export(top);
        if (const auto* def = stmt.get_if<st::FuncDef>()) {
            // Set before any statement is checked, so a program's own contains switches the flag
            // off even for calls written above the definition.
            if (def->name == "contains") checker.contains_check_enabled = false;
            // Replaces an existing entry, so a program function wins over a builtin of the same
            // name and the last of two equal names counts.
            checker.function_signatures.insert_or_assign(
                def->name, signature_from_declaration(def->params.size(), def->param_types, def->return_type,
                                                      def->is_async));
        } else if (const auto* def = stmt.get_if<st::StructDef>()) {
            checker.struct_types.insert_or_assign(def->name, struct_info_from_definition(*def));
        }
    }
}

TypeCheckOutput build_output(TypeChecker& checker) {
    TypeCheckOutput out;
    // Every table is copied into an ordered map, and names whose type is still absent are reported
    // as Any.
    for (const auto& [name, type] : checker.variable_types) out.variables.emplace(name, any_or(type));
    for (const auto& [name, signature] : checker.function_signatures) {
        out.functions.emplace(name, resolved_signature(signature));
    }
    for (const auto& [name, info] : checker.struct_types) out.structs.emplace(name, resolved_struct(info));
    for (const auto& [name, ns] : checker.module_namespaces) out.modules.emplace(name, ns);
    out.loaded_module_paths.insert(checker.loaded_module_paths.begin(), checker.loaded_module_paths.end());
    // Moved, not copied, which leaves the checker without its warnings. They keep the order in
    // which they were raised.
    out.warnings = std::move(checker.warnings);
    return out;
}

}  // namespace

TypeCheckOutput check_program_seeded(const StmtList& program, const std::vector<std::string>& extra_roots,
                                     ModuleParseCacheHandle cache, size_t seed) {
    // A caller without a shared cache gets a fresh one that serves this check alone.
    if (!cache) cache = std::make_shared<ModuleParseCache>();
    TypeChecker checker(std::move(cache), seed);
    add_module_roots(checker, extra_roots);
    register_builtins(checker);
    // Has to run before the walk below, so that a call can find a function declared further down.
    hoist_declarations(checker, program);
    for (const Stmt& stmt : program) checker.check_statement(stmt);
    return build_output(checker);
}

TypeCheckOutput check_program(const StmtList& program, const std::vector<std::string>& extra_roots,
                              ModuleParseCacheHandle cache) {
    std::random_device device;
    // Each draw gives an unsigned int, usually 32 bits, so two are combined: the first operand
    // fills the upper half and the second the lower. The shift relies on a 64-bit size_t.
    size_t seed = (static_cast<size_t>(device()) << 32) ^ device();
    return check_program_seeded(program, extra_roots, std::move(cache), seed);
}

}  // namespace zorv
