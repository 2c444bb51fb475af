#pragma once
// The border between LSP coordinates (0-based lines, UTF-16 characters)
// and the engines' (1-based lines, 1-based character columns): the line
// table, request parameter readers, text conversions and file URIs.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "source_tools/formatter.hpp"
#include "support/result.hpp"
#include "source_tools/lsp_server/lsp_json.hpp"

namespace zorv {

// The text split at every line feed; a carriage return stays at the end of
// its line, a final line feed leaves an empty last line. Views the text.
struct LineTable {
    std::vector<std::string_view> lines;
};
LineTable build_line_table(std::string_view text);

// UTF-16 code units of the first column - 1 characters of 1-based line
// `line` (0 counts as 1); stops at the line's end; a missing line gives 0.
uint64_t utf16_column(const LineTable& table, uint64_t line, uint64_t column);
// UTF-16 code units of the first `characters` characters of `line_text`.
uint64_t utf16_units(std::string_view line_text, uint64_t characters);
// UTF-16 code units of a whole text, by UTF-8 lead bytes.
uint64_t utf16_length(std::string_view text);

// {"character": ..., "line": ...}.
LspJson lsp_position_json(uint64_t line, uint64_t character);
// {"end": ..., "start": ...}.
LspJson lsp_range_json(uint64_t start_line, uint64_t start_character, uint64_t end_line, uint64_t end_character);
// The range of an engine span (1-based line and column, length in characters).
LspJson span_range(const LineTable& table, uint64_t line, uint64_t column, uint64_t length);

struct LspRange {
    uint64_t start_line = 0;
    uint64_t start_character = 0;
    uint64_t end_line = 0;
    uint64_t end_character = 0;
};

// An engine position: 1-based line and 1-based character column.
struct EnginePosition {
    uint64_t line = 0;
    uint64_t column = 0;
};

std::optional<std::string> read_text_document_uri(const LspJson* params);
std::optional<EnginePosition> read_lsp_position(const LspJson* params, std::string_view text);
std::optional<LspRange> read_lsp_range(const LspJson* params);
Result<FormatOptions, std::string> read_format_options(const LspJson* params);

// Characters on the line before the position, or none when it is not a
// character boundary of an existing line's content.
std::optional<uint64_t> lsp_position_to_column(std::string_view text, uint64_t line, uint64_t character);
// The byte offset of the position in the whole text, or none.
std::optional<uint64_t> lsp_position_to_offset(std::string_view text, uint64_t line, uint64_t character);
std::optional<std::string> text_in_lsp_range(std::string_view text, const LspRange& range);

// "file://" + percent-decoded path, which must be UTF-8; else none.
std::optional<std::string> file_uri_to_path(std::string_view uri);

// The hints whose position lies in [start, end).
LspJson filter_inlay_hints_by_range(const LspJson& hints, const LspRange& range);

// {"error": {"code": -32602, "message": ...}, "id": ..., "jsonrpc": "2.0"}.
LspJson invalid_params_response(const LspJson& id, std::string_view message);

}  // namespace zorv
