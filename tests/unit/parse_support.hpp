#pragma once
// Shared by the parser suites: parse a clean-lexing source and render its
// errors as "line:column message" lines.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "parser/lexer.hpp"
#include "parser/parser.hpp"

namespace zorv::test {

inline ParsedProgram parse_source(std::string_view source) {
    LexResult lexed = tokenize(source, std::nullopt);
    EXPECT_TRUE(lexed.errors.empty()) << source.substr(0, 80);
    ParserState p = ParserState::make(std::move(lexed.tokens));
    return parse_program(p);
}

inline std::vector<std::string> error_lines(const ParsedProgram& program) {
    std::vector<std::string> lines;
    for (const SyntaxError& e : program.errors) {
        lines.push_back(std::to_string(e.line) + ":" + std::to_string(e.column) + " " + e.message);
    }
    return lines;
}

}  // namespace zorv::test
