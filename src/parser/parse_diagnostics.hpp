#pragma once
// Conversions of lexical and syntax errors into Diagnostics. They sit on the
// parser's side so that errors.hpp does not depend on the parser.
#include <optional>
#include <string>

#include "errors/errors.hpp"
#include "parser/parser.hpp"
#include "parser/token.hpp"

namespace zorv {

// ZORVPARSE001 at the start of the error's span, naming the given file
// (spans carry none).
Diagnostic parse_error_diagnostic(const SyntaxError& error, const std::optional<std::string>& file);

// The kind's ZORVLEX code, the raw message, the lexer help and position.
Diagnostic lex_error_diagnostic(const LexError& error);

}  // namespace zorv
