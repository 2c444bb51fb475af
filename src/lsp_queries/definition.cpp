/*
 * Gives definition and reference queries fixed answers without reading the source or tokens: no
 * definition site, an empty list of references, and "variable" as the name of each kind.
 */
#include "lsp_queries/definition.hpp"

namespace zorv {

std::string_view definition_kind_name(DefinitionKind) { return "variable"; }
std::optional<DefinitionSite> find_definition(std::string_view, uint64_t, uint64_t) { return std::nullopt; }
std::optional<DefinitionSite> find_definition_in_tokens(const std::vector<Token>&, uint64_t, uint64_t) {
    return std::nullopt;
}
std::vector<ReferenceSite> find_references(std::string_view, uint64_t, uint64_t, bool) { return {}; }
std::vector<ReferenceSite> collect_references(const std::vector<Token>&, uint64_t, uint64_t, bool) { return {}; }

}  // namespace zorv
