#pragma once
// Reading a script under the size limit and turning it into statements.
// Every failure ends the process with its diagnostic (statuses 3 and 5).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "parser/ast.hpp"
#include "parser/parser.hpp"

namespace zorv {

inline constexpr uint64_t MAX_SOURCE_BYTES = 1'048'576;

struct LoadedProgram {
    std::string source;     // valid UTF-8
    std::string path_text;  // the path as given, invalid UTF-8 replaced
    StmtList statements;
};

// The path as text for messages: invalid UTF-8 becomes U+FFFD.
std::string path_to_text(std::string_view path);

// The file's text; exits 3 when it is too large, 5 when it cannot be read
// or is not UTF-8.
std::string read_source_file(const std::string& path);

// What parsing a source the way `run` does found: the statements, or the
// lexical errors (checked first), or the syntax errors.
struct SourceParse {
    StmtList statements;
    std::vector<LexError> lex_errors;
    uint64_t unlisted_lex_errors = 0;
    std::vector<SyntaxError> errors;
    uint64_t unlisted_errors = 0;

    bool ok() const { return lex_errors.empty() && errors.empty(); }
};
SourceParse parse_source_as_run(std::string_view source, const std::string& path_text);

// The statements of a source; lexical and parse errors exit with 3.
StmtList parse_source_or_exit(std::string_view source, const std::string& path_text);

// Read, tokenize and parse; lexical and parse errors exit with 3.
LoadedProgram load_program_source(const std::string& path);

// Every listed parse error as a ZORVPARSE001 diagnostic naming the file,
// then the count of the `unlisted` ones; exit 3.
[[noreturn]] void exit_with_parse_errors(const std::string& path_text, const std::vector<SyntaxError>& errors,
                                         uint64_t unlisted);

// With DEBUG_AST set, the pretty tree on stderr after "DEBUG AST: ".
void print_debug_ast_if_requested(const StmtList& statements);

}  // namespace zorv
