#pragma once
// Finding and loading an imported module's program for the checker. Every
// failure is silent: the module is simply not available.
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "parser/ast.hpp"
#include "type_checker/module_cache.hpp"

namespace zorv {

// The canonical path of the module's file: roots outer, candidates inner
// ("a.b.zorv" before "a/b.zorv"), never outside its root.
std::optional<std::string> resolve_checker_module(const std::vector<std::string>& roots, const std::string& module_name);

struct LoadedCheckerModule {
    std::string path;
    std::shared_ptr<const StmtList> program;
};

// Resolves, records the path in `loaded_paths`, and parses through the
// cache (a parse failure: not available).
std::optional<LoadedCheckerModule> load_checker_module(const std::vector<std::string>& roots, ModuleParseCache& cache,
                                                       std::set<std::string>& loaded_paths,
                                                       const std::string& module_name);

}  // namespace zorv
