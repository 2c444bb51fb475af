/*
 * Answers both hover queries with nothing, whatever document and position are passed in.
 */
#include "lsp_queries/hover.hpp"

namespace zorv {

std::optional<HoverResult> hover_in_document(const DocumentAnalysis&, uint64_t, uint64_t) { return std::nullopt; }
std::optional<HoverResult> hover_at_position(const std::string&, uint64_t, uint64_t) { return std::nullopt; }

}  // namespace zorv
