#pragma once
// Zorv symbols read from the syntax tree, falling back to the regex
// extraction when the lexer or the parser reports an error.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "docgen/records.hpp"

namespace zorv {

struct Stmt;

// The struct whose methods are being read, and whether it was exported.
struct ParentContext {
    std::string name;
    bool exported = false;
};

// A file's lines trimmed once, with the lines each search can match listed
// ahead, so that a declaration the text does not show costs a lookup
// rather than a scan to the end of the file.
struct DeclarationLines {
    std::vector<std::string_view> trimmed;  // line n at n - 1
    std::vector<uint64_t> func_lines;       // beginning with a function prefix
    std::vector<uint64_t> keyword_lines;    // beginning with "struct", "enum" or their exports
    std::vector<uint64_t> const_lines;      // beginning with "const", "let" or their exports
    // Each function name of the tree to the function-prefix lines that call
    // it; a name left out (the set could not be built) is searched by a scan.
    std::map<std::string, std::vector<uint64_t>, std::less<>> func_calls;
    // A line's trimmed text without its trailing commas, to the lines reading so.
    std::unordered_map<std::string_view, std::vector<uint64_t>> variant_lines;
};

std::vector<DocSymbol> extract_parser_assisted(std::string_view source, std::string_view path);

// Appends the symbols of one statement, placing each on the first line at
// or after the cursor that declares it, and moves the cursor there.
void collect_statement_symbols(const Stmt& stmt, const DeclarationLines& lines, uint64_t& line_cursor,
                               const std::optional<ParentContext>& parent_context, std::string_view path,
                               std::vector<DocSymbol>& out);

// The line searches: the first line from the cursor's on (line 1 for a
// cursor of 0) whose trimmed text passes the test; the cursor's line (1
// for 0) when none does.
uint64_t find_func_decl_line(const DeclarationLines& lines, uint64_t cursor, std::string_view name);
uint64_t find_keyword_decl_line(const DeclarationLines& lines, uint64_t cursor, std::string_view keyword,
                                std::string_view name);

}  // namespace zorv
