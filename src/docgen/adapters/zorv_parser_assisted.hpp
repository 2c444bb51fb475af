#pragma once
// Zorv symbols read from the syntax tree, falling back to the regex
// extraction when the lexer or the parser reports an error.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "docgen/records.hpp"
#include "support/source_lines.hpp"

namespace zorv {

struct Stmt;

// The struct whose methods are being read, and whether it was exported.
struct ParentContext {
    std::string name;
    bool exported = false;
};

std::vector<DocSymbol> extract_parser_assisted(std::string_view source, std::string_view path);

// Appends the symbols of one statement, placing each on the first line at
// or after the cursor that declares it, and moves the cursor there.
void collect_statement_symbols(const Stmt& stmt, const std::vector<SourceLine>& lines, uint64_t& line_cursor,
                               const std::optional<ParentContext>& parent_context, std::string_view path,
                               std::vector<DocSymbol>& out);

// The line searches: prefix tests from the cursor's line on; the cursor's
// line (1 for 0) when nothing matches.
uint64_t find_func_decl_line(const std::vector<SourceLine>& lines, uint64_t cursor, const std::string& name);
uint64_t find_keyword_decl_line(const std::vector<SourceLine>& lines, uint64_t cursor, std::string_view keyword,
                                const std::string& name);

}  // namespace zorv
