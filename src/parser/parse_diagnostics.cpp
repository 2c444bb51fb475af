// Lexical and syntax errors as tool-facing Diagnostics.
#include "parser/parse_diagnostics.hpp"

namespace zorv {

// Turns one recorded syntax or lexical error into a Diagnostic of Error severity, field by field
// and without changing the message. A syntax error is placed at the start of its span and needs
// the file from the caller, while a lexical error brings its own file and position and takes its
// code from its kind.
Diagnostic parse_error_diagnostic(const SyntaxError& error, const std::optional<std::string>& file) {
    Diagnostic diagnostic;
    diagnostic.code = "ZORVPARSE001";
    diagnostic.message = error.message;
    diagnostic.help = "Fix the parse error and rerun Zorv.";
    diagnostic.file = file;
    diagnostic.line = error.span.start.line;
    diagnostic.column = error.span.start.column;
    diagnostic.severity = DiagnosticSeverity::Error;
    diagnostic.subsystem = DiagnosticSubsystem::Parser;
    return diagnostic;
}

Diagnostic lex_error_diagnostic(const LexError& error) {
    Diagnostic diagnostic;
    diagnostic.code = lex_error_code(error.kind);
    diagnostic.message = error.message;
    diagnostic.help = "Fix the lexical error in source and run again.";
    diagnostic.file = error.file;
    diagnostic.line = error.line;
    diagnostic.column = error.column;
    diagnostic.severity = DiagnosticSeverity::Error;
    diagnostic.subsystem = DiagnosticSubsystem::Lexer;
    return diagnostic;
}

}  // namespace zorv
