// What an imported module offers the checker: its exported signatures,
// variables and structs (collected once per check and module), the binding
// of an import's names, and member access on a module value.
#include <algorithm>

#include "type_checker/checker.hpp"
#include "type_checker/module_resolution.hpp"

namespace zorv {

namespace {

using K = Type::Kind;
// The callables defined so far at one level of a module being collected.
using SignatureScope = std::map<std::string, FunctionSignature>;

// Peels every nested export layer, however deep, and returns a reference into the parsed module.
const Stmt& unwrap_exports(const Stmt& stmt) {
    const Stmt* inner = &stmt;
    while (const auto* exported = inner->get_if<st::Export>()) inner = exported->stmt.get();
    return *inner;
}

// A function literal yields the signature of its own annotations. An identifier copies the
// signature known for that name so far, so after a function f, binding g to f gives g the same
// signature. A name not yet in scope, or another kind of expression, yields nothing.
std::optional<FunctionSignature> callable_signature(const Expr& value, const SignatureScope& scope) {
    if (const auto* name = value.get_if<ex::Identifier>()) {
        auto found = scope.find(name->name);
        if (found != scope.end()) return found->second;
        return std::nullopt;
    }
    if (const auto* literal = value.get_if<ex::Function>()) {
        return signature_from_declaration(literal->params.size(), literal->param_types, literal->return_type,
                                          literal->is_async);
    }
    return std::nullopt;
}

FunctionSignature declaration_signature(const st::FuncDef& def) {
    return signature_from_declaration(def.params.size(), def.param_types, def.return_type, def.is_async);
}

// The name and value of a binding statement that may define a callable.
std::optional<std::pair<const std::string*, const Expr*>> bound_value(const Stmt& stmt) {
    // The returned pointers refer into the statement and are valid only while the parsed module
    // lives. A destructuring let, or an assignment to something other than a plain name, gives no
    // pair.
    if (const auto* let = stmt.get_if<st::Let>()) {
        if (let->pattern.kind == Pattern::Kind::Identifier) return std::pair{&let->pattern.name, &let->value};
    } else if (const auto* constant = stmt.get_if<st::Const>()) {
        return std::pair{&constant->name, &constant->value};
    } else if (const auto* assign = stmt.get_if<st::Assign>()) {
        if (const auto* target = assign->target.get_if<ex::Identifier>()) return std::pair{&target->name, &assign->value};
    }
    return std::nullopt;
}

// Records in scope the callables one statement defines, for later statements to refer to. Nothing
// is exported here; collect_export_signatures does that from the scope built up by this function.
void collect_scope_signatures(TypeChecker& c, const Stmt& top, SignatureScope& scope, ImportStack& stack) {
    const Stmt& stmt = unwrap_exports(top);
    if (auto binding = bound_value(stmt)) {
        if (auto signature = callable_signature(*binding->second, scope)) {
            scope.insert_or_assign(*binding->first, std::move(*signature));
        }
    } else if (const auto* def = stmt.get_if<st::FuncDef>()) {
        scope.insert_or_assign(def->name, declaration_signature(*def));
    } else if (const auto* block = stmt.get_if<st::Block>()) {
        // The block works on a copy, so it sees the outer callables while its own definitions end
        // with it. Walking it still matters for imports inside, which collect the exports of their
        // modules.
        SignatureScope inner = scope;
        for (const Stmt& each : block->body) collect_scope_signatures(c, each, inner, stack);
    } else if (const auto* import = stmt.get_if<st::Import>()) {
        // Only an import that lists symbols adds callables to the scope; a whole-module import
        // adds none here.
        if (!import->symbols) return;
        auto table = c.module_export_signatures(import->module, stack);
        // No table comes back for a module that can't be found or loaded, or that is already being
        // collected further up the stack. The import then adds nothing and collection goes on.
        if (!table) return;
        for (const std::string& symbol : *import->symbols) {
            // Listed symbols without an exported signature, such as structs or plain values, are
            // passed over.
            auto found = table->find(symbol);
            if (found != table->end()) scope.insert_or_assign(symbol, found->second);
        }
    }
}

// Takes the statement inside an export and records the callables it offers. The caller has already
// run collect_scope_signatures on the same statement, so scope includes what it defines.
void collect_export_signatures(TypeChecker& c, const Stmt& top, SignatureScope& scope, ExportSignatures& exports,
                               ImportStack& stack) {
    const Stmt& stmt = unwrap_exports(top);
    if (auto binding = bound_value(stmt)) {
        if (auto signature = callable_signature(*binding->second, scope)) {
            exports.insert_or_assign(*binding->first, std::move(*signature));
        }
    } else if (const auto* def = stmt.get_if<st::FuncDef>()) {
        exports.insert_or_assign(def->name, declaration_signature(*def));
    } else if (const auto* expression = stmt.get_if<st::ExprStmt>()) {
        // `export name` of a callable defined earlier.
        const auto* name = expression->expr.get_if<ex::Identifier>();
        // Only a bare name can refer back to an earlier definition; other exported expressions
        // offer no signature.
        if (!name) return;
        auto found = scope.find(name->name);
        if (found != scope.end()) exports.insert_or_assign(name->name, found->second);
    } else if (const auto* block = stmt.get_if<st::Block>()) {
        SignatureScope inner = scope;
        // Each statement enters the inner scope first and is then exported, so a later bare name
        // in the block can refer to a callable defined above it. All callables directly in an
        // exported block are exported, with or without an export of their own.
        for (const Stmt& each : block->body) {
            collect_scope_signatures(c, each, inner, stack);
            collect_export_signatures(c, each, inner, exports, stack);
        }
    }
}

// An absent table leaves its part of the namespace empty. Functions and structs are resolved on
// the way in, so the namespace holds Any where a type was not given; variable types are never
// absent and are copied as they are.
ModuleNamespace namespace_of(const std::optional<ExportSignatures>& signatures,
                                 const std::optional<ExportStructs>& structs,
                                 const std::optional<ExportVariables>& variables) {
    ModuleNamespace ns;
    if (variables) ns.variables = *variables;
    if (signatures) {
        for (const auto& [name, signature] : *signatures) ns.functions.emplace(name, resolved_signature(signature));
    }
    if (structs) {
        for (const auto& [name, info] : *structs) ns.structs.emplace(name, resolved_struct(info));
    }
    return ns;
}

}  // namespace

// An absent result means the module could not be examined, while an empty table means it was and
// exports no callables. check_import and module_member_type treat the two differently, so they
// must not be merged.
std::optional<ExportSignatures> TypeChecker::module_export_signatures(const std::string& module,
                                                                      ImportStack& stack) {
    auto path = resolve_checker_module(module_roots, module);
    if (!path) return std::nullopt;
    // Keyed by the resolved path, so different module names that lead to the same path share one
    // entry. The result is a copy, which stays valid when the cache grows.
    if (auto cached = export_signature_cache.find(*path); cached != export_signature_cache.end()) {
        return cached->second;
    }
    // Breaks import cycles. If module a imports symbols from b and b imports symbols from a, the
    // second request for a finds its path on the stack and stops instead of recursing without end.
    if (std::find(stack.begin(), stack.end(), *path) != stack.end()) return std::nullopt;
    auto loaded = load_checker_module(module_roots, *module_cache, loaded_module_paths, module);
    if (!loaded) return std::nullopt;
    // On the stack only while the body is walked, since that is when nested imports call back into
    // this method. The matching pop must be reached on every way out of the loop.
    stack.push_back(*path);
    SignatureScope scope;
    ExportSignatures exports;
    for (const Stmt& stmt : *loaded->program) {
        // Scope before exports, statement by statement, so an exported bare name finds the
        // callables defined above it but not those below.
        collect_scope_signatures(*this, stmt, scope, stack);
        if (const auto* exported = stmt.get_if<st::Export>()) {
            collect_export_signatures(*this, *exported->stmt, scope, exports, stack);
        }
    }
    stack.pop_back();
    // Stored only after a complete walk; a module that failed to load is not cached and is tried
    // again on the next request.
    export_signature_cache.insert_or_assign(*path, exports);
    return exports;
}

// Covers top-level exported constants and exported lets of a single name. No import stack is
// needed, because the types come from annotations and literals and other modules are never
// consulted.
std::optional<ExportVariables> TypeChecker::module_export_variables(const std::string& module) {
    auto path = resolve_checker_module(module_roots, module);
    if (!path) return std::nullopt;
    if (auto cached = export_variable_cache.find(*path); cached != export_variable_cache.end()) {
        return cached->second;
    }
    auto loaded = load_checker_module(module_roots, *module_cache, loaded_module_paths, module);
    if (!loaded) return std::nullopt;
    ExportVariables variables;
    for (const Stmt& stmt : *loaded->program) {
        const auto* exported = stmt.get_if<st::Export>();
        if (!exported) continue;
        const Stmt& inner = *exported->stmt;
        const std::string* name = nullptr;
        const Expr* value = nullptr;
        const OptType* annotation = nullptr;
        if (const auto* constant = inner.get_if<st::Const>()) {
            name = &constant->name, value = &constant->value, annotation = &constant->type_annotation;
        } else if (const auto* let = inner.get_if<st::Let>(); let && let->pattern.kind == Pattern::Kind::Identifier) {
            name = &let->pattern.name, value = &let->value, annotation = &let->type_annotation;
        } else {
            continue;
        }
        // An annotation wins over the initializer, which is used only when none is given. If
        // neither yields a type, the name gets no entry in the table.
        MaybeType type = *annotation ? MaybeType(**annotation) : literal_type(*value);
        if (type) variables.insert_or_assign(*name, std::move(*type));
    }
    export_variable_cache.insert_or_assign(*path, variables);
    return variables;
}

std::optional<ExportStructs> TypeChecker::module_export_structs(const std::string& module) {
    auto path = resolve_checker_module(module_roots, module);
    if (!path) return std::nullopt;
    if (auto cached = export_struct_cache.find(*path); cached != export_struct_cache.end()) return cached->second;
    auto loaded = load_checker_module(module_roots, *module_cache, loaded_module_paths, module);
    if (!loaded) return std::nullopt;
    ExportStructs structs;
    for (const Stmt& stmt : *loaded->program) {
        const auto* exported = stmt.get_if<st::Export>();
        if (!exported) continue;
        // Just structs directly under a top-level export are taken, and a repeated name keeps its
        // last definition.
        if (const auto* def = exported->stmt->get_if<st::StructDef>()) {
            structs.insert_or_assign(def->name, struct_info_from_definition(*def));
        }
    }
    export_struct_cache.insert_or_assign(*path, structs);
    return structs;
}

// With a signature, the name becomes a variable of function type and also gets a signature entry,
// replacing an earlier one. Without a signature it is a variable of type Any, and only the
// unchecked case adds a signature entry, one with no parameters and an Any result.
void TypeChecker::bind_imported_name(const std::string& name, const std::optional<FunctionSignature>& signature,
                                     bool unchecked) {
    // An imported contains takes the place of the builtin, whatever is known about it. The flag is
    // not restored when a scope is left.
    if (name == "contains") contains_check_enabled = false;
    if (signature) {
        set_variable(name, signature_function_type(*signature));
        function_signatures.insert_or_assign(name, *signature);
        return;
    }
    set_variable(name, Type::simple(K::Any));
    if (unchecked) function_signatures.insert_or_assign(name, FunctionSignature{{}, Type::simple(K::Any)});
}

void TypeChecker::check_import(const st::Import& import) {
    const std::string& module = import.module;
    // Starts empty because this import is the root of the collection; nested imports found on the
    // way share the same stack.
    ImportStack stack;
    auto signatures = module_export_signatures(module, stack);
    auto structs = module_export_structs(module);
    auto variables = module_export_variables(module);
    // Warns only when the path can't be resolved and the caller gave module roots. A module that
    // resolves but does not load raises no warning here.
    if (report_unknown_modules && !resolve_checker_module(module_roots, module)) {
        warn("Unknown module '" + module + "'", "Check the module name or add its root to the module search path",
             "Static analysis will keep imported values dynamic so optional typing does not block runtime "
             "resolution");
    }
    // A whole-module import binds each export under its own name and the module itself as a
    // namespace.
    if (!import.symbols) {
        ModuleNamespace ns = namespace_of(signatures, structs, variables);
        if (signatures) {
            for (const auto& [name, signature] : *signatures) bind_imported_name(name, signature, false);
        }
        if (structs) {
            for (const auto& [name, info] : *structs) struct_types.insert_or_assign(name, info);
        }
        if (variables) {
            for (const auto& [name, type] : *variables) set_variable(name, type);
        }
        size_t dot = module.rfind('.');
        // The binding is the last dotted part: for "net.http" the dot is at index 3, so the name
        // is "http". A name without a dot is used whole.
        std::string binding = dot == std::string::npos ? module : module.substr(dot + 1);
        module_namespaces.insert_or_assign(binding, std::move(ns));
        // The type keeps the full dotted name, since the short binding alone would not be enough
        // to resolve the module again.
        set_variable(binding, Type{K::Module, module, {}});
        return;
    }
    for (const std::string& name : *import.symbols) {
        if (structs) {
            if (auto found = structs->find(name); found != structs->end()) struct_types.insert_or_assign(name, found->second);
        }
        if (variables) {
            if (auto found = variables->find(name); found != variables->end()) {
                set_variable(name, found->second);
            }
        }
        // Comes after the variables, so a name found in both tables ends up with its function
        // type.
        if (signatures) {
            if (auto found = signatures->find(name); found != signatures->end()) {
                bind_imported_name(name, found->second, false);
                continue;
            }
        }
        // Reached by names without a signature. One that already has a variable entry, from the
        // table above or from before the import, keeps it; others become Any. The last argument is
        // true only when the module could not be examined.
        if (!variable_types.contains(name)) bind_imported_name(name, std::nullopt, !signatures);
    }
}

// Looks through callables first, then variables. A struct name, an unknown member and a module
// that could not be examined all give Any, so checking of the surrounding expression goes on.
MaybeType TypeChecker::module_member_type(const std::string& module, const std::string& member) {
    ImportStack stack;
    auto signatures = module_export_signatures(module, stack);
    auto structs = module_export_structs(module);
    auto variables = module_export_variables(module);
    if (signatures) {
        if (auto found = signatures->find(member); found != signatures->end()) {
            return signature_function_type(found->second);
        }
    }
    // Without a table the exports are unknown, so this leaves before the missing-member warning
    // can be raised.
    if (!variables) return Type::simple(K::Any);
    if (auto found = variables->find(member); found != variables->end()) return found->second;
    // The warning needs all three tables, as a member is called missing only after each has been
    // searched. An exported struct is present but has no value type here, so it falls through to
    // Any silently.
    if (signatures && structs && !structs->contains(member)) {
        warn("Module '" + module + "' has no exported member '" + member + "'",
             "Check the export name in the imported module");
    }
    return Type::simple(K::Any);
}

}  // namespace zorv
