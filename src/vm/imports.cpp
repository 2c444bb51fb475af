// Imports for bytecode programs: the compiler turns an import statement
// into calls of `__vm_import_all` / `__vm_import_symbol`, and the VM binds
// what the module loader answers. Loading, caching and cycle detection are
// the loader's; this file only decides what is bound under which name.
#include <string>
#include <string_view>
#include <vector>

#include "interpreter/imports.hpp"
#include "module/module_loader.hpp"
#include "vm/vm.hpp"

namespace zorv {

namespace {

constexpr std::string_view kImportAll = "__vm_import_all";
constexpr std::string_view kImportSymbol = "__vm_import_symbol";

std::string arity_message(std::string_view name, size_t expected, size_t got) {
    return std::string(name) + " expects " + std::to_string(expected) + " arguments, got " + std::to_string(got);
}

}  // namespace

bool is_vm_import_name(std::string_view name) noexcept { return name == kImportAll || name == kImportSymbol; }

// Imported names live where the running code keeps its variables: the
// current frame's named bindings inside a call, the globals at top level.
void Vm::define_name(std::string name, Value value) {
    if (CallFrame* frame = current_frame()) {
        if (NamedValue* named = frame->find_named(name)) {
            named->value = std::move(value);
            named->kind = BindingKind::Mutable;
            return;
        }
        frame->named_values.push_back({make_text(std::move(name)), std::move(value), BindingKind::Mutable});
        return;
    }
    std::lock_guard lock(globals->mutex);
    globals->environment.define(std::move(name), std::move(value), BindingKind::Mutable);
}

// `import a.b.c`: every export under its own name, and the namespace under
// `c` unless an export already takes that name.
VmResult Vm::import_all(std::vector<Value> args) {
    if (args.size() != 1) return fail(arity_message(kImportAll, 1, args.size()));
    if (!args[0].is(ValueTag::Str)) return fail(std::string(kImportAll) + " expects module name as string");
    std::string module = args[0].text();
    auto loaded = load_module(ensure_module_loader(interp), module);
    if (!loaded) return fail(loaded.error()->message);
    ModuleExports& exports = loaded->exports;
    std::string_view alias = last_path_segment(module);
    bool alias_exported = false;
    for (const auto& entry : exports) alias_exported = alias_exported || entry.first == alias;
    std::optional<Value> ns;
    if (!alias_exported) ns = build_module_namespace(module, exports);
    for (auto& [name, value] : exports) define_name(name, std::move(value));
    if (ns) define_name(std::string(alias), std::move(*ns));
    return Value::null();
}

// `from m import x`: one export under its own name.
VmResult Vm::import_symbol(std::vector<Value> args) {
    if (args.size() != 2) return fail(arity_message(kImportSymbol, 2, args.size()));
    if (!args[0].is(ValueTag::Str)) return fail(std::string(kImportSymbol) + " expects module name as string");
    if (!args[1].is(ValueTag::Str)) return fail(std::string(kImportSymbol) + " expects symbol name as string");
    std::string symbol = args[1].text();
    auto value = zorv::import_symbol(ensure_module_loader(interp), args[0].text(), symbol);
    if (!value) return fail(std::move(value).error().message);
    define_name(std::move(symbol), std::move(*value));
    return Value::null();
}

// The two import names as a native call answers them: Null, or an Error
// value carrying the failure for the caller to raise.
Value Vm::run_import(std::string_view name, std::vector<Value> args) {
    VmResult result = name == kImportAll ? import_all(std::move(args)) : import_symbol(std::move(args));
    if (!result) return value_error(std::move(result).error());
    return std::move(*result);
}

}  // namespace zorv
