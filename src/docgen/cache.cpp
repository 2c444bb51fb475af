// The docgen cache (bodies still to come: always a miss, nothing stored).
#include "docgen/cache.hpp"

namespace zorv {

std::string docgen_cache_key(std::string_view, std::string_view, std::string_view, std::string_view) { return {}; }

Result<std::optional<std::vector<DocSymbol>>, std::string> lookup_docgen_cache_entry(std::string_view,
                                                                                     std::string_view,
                                                                                     std::string_view,
                                                                                     std::string_view,
                                                                                     std::string_view) {
    return std::optional<std::vector<DocSymbol>>{};
}

Status<std::string> write_docgen_cache_entry(std::string_view, std::string_view, std::string_view, std::string_view,
                                             std::string_view, const std::vector<DocSymbol>&) {
    return Unit{};
}

}  // namespace zorv
