#pragma once
// Hover: a one-line description of the name under the cursor.
#include <cstdint>
#include <optional>
#include <string>

#include "source_tools/lsp_server/document_analysis.hpp"

namespace zorv {

struct HoverResult {
    std::string symbol;
    std::string kind;  // function, variable, parameter, builtin, field or method
    std::string detail;
    uint64_t line = 0;
    uint64_t column = 0;  // start column of the name, in characters
    bool operator==(const HoverResult&) const = default;
};

// 1-based line and column in characters.
std::optional<HoverResult> hover_in_document(const DocumentAnalysis& analysis, uint64_t line, uint64_t column);
// The same over a fresh analysis of the text in a workspace of its own.
std::optional<HoverResult> hover_at_position(const std::string& text, uint64_t line, uint64_t column);

}  // namespace zorv
