// Whole-module and symbol imports.
#include "interpreter/imports.hpp"

#include "interpreter/mod.hpp"
#include "module/module_loader.hpp"

namespace zorv {

namespace {

// Brings a module's exports into the interpreter's environment, either all of them or the named
// ones. Both paths get the loader from ensure_module_loader and define mutable bindings. A failed
// load or lookup ends up as an error value in pending, and the statement stops there.
// import_symbol touches no interpreter state and reports through its Result instead.
Diagnostic diagnostic_of(const ErrorReport& report) {
    Diagnostic diagnostic;
    diagnostic.code = report.code;
    diagnostic.message = report.message;
    diagnostic.help = report.help;
    diagnostic.subsystem = DiagnosticSubsystem::Runtime;
    return diagnostic;
}

// Every export becomes a binding; the last path segment names the
// namespace unless an export already has that name.
void import_whole_module(Interpreter& in, const std::string& module) {
    auto exports = load_module_namespace(ensure_module_loader(in), module);
    if (!exports) {
        in.pending = value_error(exports.error()->message);
        return;
    }
    std::string_view alias = last_path_segment(module);
    bool alias_exported = false;
    for (const auto& entry : *exports) alias_exported = alias_exported || entry.first == alias;
    std::optional<Value> ns;
    // Built before the loop below, which moves the values out of exports.
    if (!alias_exported) ns = build_module_namespace(module, *exports);
    for (auto& [name, value] : *exports) in.environment.define(name, std::move(value), BindingKind::Mutable);
    if (ns) in.environment.define(std::string(alias), std::move(*ns), BindingKind::Mutable);
}

}  // namespace

Result<Value, Diagnostic> import_symbol(const std::shared_ptr<ModuleLoader>& loader, std::string_view module,
                                        std::string_view symbol) {
    auto loaded = load_module(loader, module);
    if (!loaded) return fail(diagnostic_of(*loaded.error()));
    // Only exported names are searched; a name the module merely defines gives the not-found
    // diagnostic.
    for (const auto& [name, value] : loaded->exports) {
        if (name == symbol) return value;
    }
    Diagnostic missing;
    missing.code = "ZORVRUN001";
    missing.subsystem = DiagnosticSubsystem::Runtime;
    missing.message = "Symbol '" + std::string(symbol) + "' not found in module '" + std::string(module) + "'";
    return fail(std::move(missing));
}

void execute_import(Interpreter& in, const st::Import& import) {
    if (!import.symbols) return import_whole_module(in, import.module);
    // Symbols bind one at a time in source order. If a is found and b is not, a stays bound and
    // pending holds b's error. An empty list loads nothing.
    for (const std::string& symbol : *import.symbols) {
        auto value = import_symbol(ensure_module_loader(in), import.module, symbol);
        if (!value) {
            // Only the message survives here; the diagnostic's code and help are dropped.
            in.pending = value_error(value.error().message);
            return;
        }
        in.environment.define(symbol, std::move(*value), BindingKind::Mutable);
    }
}

}  // namespace zorv
