/*
 * Gives completion queries fixed answers: both lookups return an empty list, inserting a candidate
 * changes nothing, and each kind maps to "builtin" and the number 3.
 */
#include "lsp_queries/completion.hpp"

namespace zorv {

std::string_view completion_kind_name(CompletionKind) { return "builtin"; }
int completion_kind_lsp_number(CompletionKind) { return 3; }
void insert_completion_candidate(CompletionCandidates&, const std::string&, CompletionKind,
                                 std::optional<std::string>) {}
std::vector<CompletionItem> complete_in_document(const DocumentAnalysis&, uint64_t, uint64_t) { return {}; }
std::vector<CompletionItem> complete_at_position(const std::string&, uint64_t, uint64_t) { return {}; }

}  // namespace zorv
