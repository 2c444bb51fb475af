#pragma once
// Go-to-definition and find-references over the tokens of one text, with
// brace blocks as scopes.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "parser/token.hpp"

namespace zorv {

enum class DefinitionKind : uint8_t { Function, Variable, Parameter };

struct DefinitionSite {
    std::string name;
    uint64_t line = 0;
    uint64_t column = 0;  // start column, in characters
    DefinitionKind kind = DefinitionKind::Variable;
    bool operator==(const DefinitionSite&) const = default;
};

struct ReferenceSite {
    uint64_t line = 0;
    uint64_t column = 0;  // start column, in characters
    uint64_t length = 0;  // characters of the name
    bool is_definition = false;
    bool operator==(const ReferenceSite&) const = default;
};

// "function", "variable" or "parameter".
std::string_view definition_kind_name(DefinitionKind kind);

// The index of the first identifier token on the line that covers the
// column (its start column at most the column, its end beyond it).
std::optional<size_t> identifier_at_cursor(const std::vector<Token>& tokens, uint64_t line, uint64_t column);
// The number of characters (scalar values) of a UTF-8 text.
uint64_t text_char_count(std::string_view text);

// 1-based line and column in characters; a text that does not lex finds nothing.
std::optional<DefinitionSite> find_definition(std::string_view text, uint64_t line, uint64_t column);
std::optional<DefinitionSite> find_definition_in_tokens(const std::vector<Token>& tokens, uint64_t line,
                                                        uint64_t column);

// Every occurrence of the identifier under the cursor that resolves to the
// same declaration, by line then column.
std::vector<ReferenceSite> find_references(std::string_view text, uint64_t line, uint64_t column,
                                           bool include_declaration);
std::vector<ReferenceSite> collect_references(const std::vector<Token>& tokens, uint64_t line, uint64_t column,
                                              bool include_declaration);

}  // namespace zorv
