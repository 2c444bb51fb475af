#pragma once
// Formatting answers: one edit replacing the formatted text, or none when
// the formatter changes nothing.
#include <string_view>

#include "source_tools/formatter.hpp"
#include "source_tools/lsp_server/lsp_json.hpp"
#include "source_tools/lsp_server/lsp_positions.hpp"

namespace zorv {

LspJson format_document_edits(std::string_view text, const FormatOptions& options);
// `covered` is the text of `range` in the document.
LspJson format_range_edits(std::string_view covered, const LspRange& range, const FormatOptions& options);

}  // namespace zorv
