/*
 * Turns what the query, rename and quick-fix engines return into the result values of LSP answers,
 * not whole responses. Engine positions pass through span_range, so the line table must be built
 * from the same text the engine read, and that text must outlive the call. Completion items carry
 * no position and need no table. No state is kept between calls.
 */
#pragma once
// The engines' records, in 1-based character columns, as LSP answers.
#include <optional>
#include <string>
#include <vector>

#include "source_tools/lsp_queries/completion.hpp"
#include "source_tools/lsp_queries/definition.hpp"
#include "source_tools/lsp_queries/hover.hpp"
#include "source_tools/lsp_rename.hpp"
#include "source_tools/lsp_server/lsp_json.hpp"
#include "source_tools/lsp_server/lsp_positions.hpp"
#include "parser/syntax_quick_fixes.hpp"

namespace zorv {

LspJson rename_edits_to_text_edits(const std::vector<RenameEdit>& edits, const LineTable& table);
LspJson completion_items_to_json(const std::vector<CompletionItem>& items);
LspJson references_to_locations(const std::vector<ReferenceSite>& sites, const std::string& uri,
                                const LineTable& table);
LspJson definition_to_location(const DefinitionSite& site, const std::string& uri, const LineTable& table);
LspJson hover_to_json(const HoverResult& hover, const LineTable& table);
LspJson quick_fixes_to_code_actions(const std::vector<QuickFix>& fixes, const std::string& uri,
                                    const LineTable& table);

}  // namespace zorv
