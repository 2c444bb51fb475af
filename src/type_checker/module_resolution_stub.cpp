// Stand-in for the checker's module resolution until it lands: no module
// is available.
#include "type_checker/module_resolution.hpp"

namespace zorv {

std::optional<std::string> resolve_checker_module(const std::vector<std::string>&, const std::string&) {
    return std::nullopt;
}

std::optional<LoadedCheckerModule> load_checker_module(const std::vector<std::string>&, ModuleParseCache&,
                                                       std::set<std::string>&, const std::string&) {
    return std::nullopt;
}

}  // namespace zorv
