#pragma once
// Dotted builtins in a document: `Head.member(...)` names the builtin
// "Head.member" while the document binds no `Head`, as in the runtimes.
#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "source_tools/lsp_server/document_analysis.hpp"

namespace zorv {

// Whether the document declares, imports or types the name anywhere.
bool document_binds(const DocumentAnalysis& analysis, std::string_view name);

// The dotted builtin that the identifier token at `index` is part of, as
// head or as member of a call `Head.member(`, when the head is unbound.
std::optional<std::string_view> dotted_builtin_at(const DocumentAnalysis& analysis, size_t index);

// The members of the dotted builtins under an unbound head; none when the
// document binds it.
std::vector<std::string_view> unbound_dotted_members(const DocumentAnalysis& analysis, std::string_view head);

}  // namespace zorv
