#pragma once
// Completion: the names that may be typed at a line and column, from the
// builtins and what the document declares or imports.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "source_tools/lsp_server/document_analysis.hpp"

namespace zorv {

enum class CompletionKind : uint8_t { Builtin, Function, Variable, Struct, Field, Method, Module };

struct CompletionItem {
    std::string label;
    std::optional<std::string> detail;
    CompletionKind kind = CompletionKind::Builtin;
    bool operator==(const CompletionItem&) const = default;
};

// The name the one-shot command prints ("builtin", "function", ...).
std::string_view completion_kind_name(CompletionKind kind);
// The Language Server Protocol completion item kind number.
int completion_kind_lsp_number(CompletionKind kind);

struct CompletionCandidate {
    CompletionKind kind = CompletionKind::Builtin;
    std::optional<std::string> detail;
};
using CompletionCandidates = std::map<std::string, CompletionCandidate>;

// Inserts a label, replacing an existing entry only for a kind of higher priority.
void insert_completion_candidate(CompletionCandidates& candidates, const std::string& label, CompletionKind kind,
                                 std::optional<std::string> detail);

// 1-based line and column in characters; 0 in either means no position.
std::vector<CompletionItem> complete_in_document(const DocumentAnalysis& analysis, uint64_t line, uint64_t column);
// The same over a fresh analysis of the text in a workspace of its own.
std::vector<CompletionItem> complete_at_position(const std::string& text, uint64_t line, uint64_t column);

}  // namespace zorv
