#pragma once
// The printed forms of the one-shot editor queries: tab-separated lines,
// or pretty JSON. Each returns the whole text to write, its last line
// ended; the path is the source path as the user gave it.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "source_tools/lsp_queries/completion.hpp"
#include "source_tools/lsp_queries/definition.hpp"
#include "source_tools/lsp_queries/hover.hpp"
#include "source_tools/lsp_rename.hpp"

namespace zorv {

// Two or three fields with one tab between each.
std::string join_tab_fields(std::string_view first, std::string_view second);
std::string join_tab_fields(std::string_view first, std::string_view second, std::string_view third);

std::string completions_text(const std::vector<CompletionItem>& items);
std::string completions_json(const std::vector<CompletionItem>& items);

std::string definition_text(const std::optional<DefinitionSite>& site, std::string_view path);
std::string definition_json(const std::optional<DefinitionSite>& site);

std::string references_text(const std::vector<ReferenceSite>& sites, std::string_view path);
std::string references_json(const std::vector<ReferenceSite>& sites);

std::string hover_text(const std::optional<HoverResult>& hover, std::string_view path);
std::string hover_json(const std::optional<HoverResult>& hover);

std::string rename_text(const RenameResult& result, std::string_view path);
std::string rename_json(const RenameResult& result);

}  // namespace zorv
