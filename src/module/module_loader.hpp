#pragma once
// The module loader: turns the module name of an import into a loaded
// module. It finds the file beneath an ordered list of search roots, refuses
// names and files that would leave those roots, detects cycles, reuses a
// module whose file is unchanged, and otherwise runs the module in a fresh
// tree-walking interpreter and collects its exports. One loader per
// runtime, used on that runtime's thread only.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/box.hpp"
#include "builtins/capabilities.hpp"
#include "errors/errors.hpp"
#include "interpreter/value.hpp"
#include "parser/ast.hpp"
#include "support/result.hpp"

namespace zorv {

struct Interpreter;

struct ImportFrame {
    std::string name;  // as requested
    std::string root;  // canonical search root the file was found in
    std::string path;  // canonical module file
};

// (canonical root, canonical path); canonical paths compare as texts.
using ModuleKey = std::pair<std::string, std::string>;

struct ModuleStamp {
    uint64_t size = 0;
    std::optional<std::pair<int64_t, uint32_t>> modified;  // seconds, nanoseconds
    bool operator==(const ModuleStamp&) const = default;
};

// Exported names with their values, in export order.
using ModuleExports = std::vector<std::pair<std::string, Value>>;

struct LoadedModule {
    std::string name;  // as requested
    std::string path;  // resolved module path as text
    ModuleExports exports;
};

struct CachedModule {
    LoadedModule ns;
    ModuleStamp stamp;  // taken before the module was loaded
};

struct ModuleLoader {
    std::vector<ImportFrame> import_stack;  // innermost last
    std::vector<std::string> search_roots;
    std::vector<std::string> package_bases;
    std::map<ModuleKey, CachedModule> module_cache;
    std::map<ModuleKey, size_t> loading;  // position of the module's frame
    std::optional<std::vector<std::string>> installed_dirs;
    CapabilityFlags capabilities = CapabilityFlags::all_granted();

    static std::shared_ptr<ModuleLoader> from_env();
    // Appends a search root and package base unless present; always
    // discards installed_dirs.
    void add_root(std::string directory);
    // Different flags drop every cached module.
    void set_capabilities(const CapabilityFlags& flags);
};

using ModuleError = Box<ErrorReport>;

// "." and "./modules" unless imports are isolated, then ZORV_MODULE_PATH
// split at ':' (empty pieces kept).
std::vector<std::string> search_roots_from_env();

Result<LoadedModule, ModuleError> load_module(const std::shared_ptr<ModuleLoader>& loader, std::string_view name);
Result<ModuleExports, ModuleError> load_module_namespace(const std::shared_ptr<ModuleLoader>& loader,
                                                         std::string_view name);

// The interpreter's loader, made from the environment on first use with
// the interpreter's capabilities.
const std::shared_ptr<ModuleLoader>& ensure_module_loader(Interpreter& interpreter);

Result<ModuleStamp, ModuleError> module_stamp(const std::string& path);

// Names exported by a module's top-level statements, first occurrence kept.
std::vector<std::string> exported_names(const StmtList& statements);
void declared_names(const Stmt& stmt, std::vector<std::string>& out);
void pattern_names(const Pattern& pattern, std::vector<std::string>& out);

// The text after the last '.', the whole text when there is none.
std::string_view last_path_segment(std::string_view path);

// A Struct "__module_namespace_{path}" whose fields are the exports; every
// function among them takes the namespace as an extra first parameter.
Value build_module_namespace(std::string_view path, const ModuleExports& exports);

}  // namespace zorv
