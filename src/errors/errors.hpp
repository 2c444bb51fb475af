#pragma once
// Failure records shared by every subsystem: the rich ErrorReport of the
// runtimes and the flat, tool-facing Diagnostic, with their renderings.
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "support/box.hpp"
#include "builtins/json_value.hpp"
#include "support/result.hpp"

namespace zorv {

struct Type;

enum class ErrorKind : uint8_t {
    ParseError,
    RuntimeError,
    TypeError,
    UndefinedVariable,
    UndefinedFunction,
    DivisionByZero,
    InvalidOperation,
};
const char* error_kind_name(ErrorKind kind);

enum class DiagnosticSubsystem : uint8_t { Lexer, Parser, Runtime, Vm, Cli, Lsp };
const char* subsystem_name(DiagnosticSubsystem subsystem);

enum class DiagnosticSeverity : uint8_t { Error, Warning };
const char* severity_name(DiagnosticSeverity severity);

struct SourceLocation {
    std::optional<std::string> file;
    uint64_t line = 0;    // 1-based, 0 when unknown
    uint64_t column = 0;  // 1-based, in characters, 0 when unknown
    bool operator==(const SourceLocation&) const = default;
};

struct ErrorReport {
    std::string code = "ZORVRUN001";
    std::string message;
    std::vector<std::string> call_stack;  // outermost first
    SourceLocation location;
    std::optional<std::string> source_line;
    std::optional<std::string> suggestion;
    std::optional<std::string> help;
    std::optional<std::string> note;
    DiagnosticSubsystem subsystem = DiagnosticSubsystem::Runtime;
    ErrorKind kind = ErrorKind::RuntimeError;

    static ErrorReport make(ErrorKind kind, std::string message, SourceLocation location);
    ErrorReport with_call_stack(std::vector<std::string> frames) &&;
};

struct Diagnostic {
    std::string code;
    std::string message;
    std::optional<std::string> help;
    std::optional<std::string> file;
    uint64_t line = 0;
    uint64_t column = 0;
    DiagnosticSeverity severity = DiagnosticSeverity::Error;
    DiagnosticSubsystem subsystem = DiagnosticSubsystem::Cli;
    // Set by the checker's findings: the kind stands in the header in place
    // of the severity, the suggestion and note follow the help.
    std::optional<ErrorKind> kind;
    std::optional<std::string> suggestion;
    std::optional<std::string> note;
};

// A runtime finding without position: code ZORVRUN001, the kind and message.
Diagnostic runtime_diagnostic(ErrorKind kind, std::string message);

// ---- locations and text forms -------------------------------------------

// "file:line:column", or "line:column" without a file.
std::string format_diagnostic_location(const SourceLocation& location);

// Replaces control characters other than line feed and tab (C0, DEL, C1)
// with visible escapes such as \u{1b}, so that text quoted from a source
// cannot drive the terminal it is printed on. Invalid UTF-8 becomes U+FFFD.
std::string escape_terminal_controls(std::string_view text);

// The plain text form of a Diagnostic: header, location line when line and
// column are known, then help, suggestion and note lines when present; no
// trailing line end.
std::string diagnostic_text(const Diagnostic& diagnostic);

// ---- ErrorReport ------------------------------------------------------------

// A RuntimeError report whose help comes from the hint table.
ErrorReport add_diagnostic_hints(std::string_view message, SourceLocation location);
// The help text the hint table gives a runtime message, if any rule matches.
std::optional<std::string_view> diagnostic_hint(std::string_view message);
// A RuntimeError report without location, on the heap (module loader).
Box<ErrorReport> runtime_error_boxed(std::string message);

// Whether coloured text is wanted, decided once per process from
// CLICOLOR_FORCE, NO_COLOR, CLICOLOR and whether stdout is a terminal.
bool colour_enabled();
// The decision itself, from the variables (nullptr when unset).
bool decide_colour(const char* clicolor_force, const char* no_color, const char* clicolor,
                   bool stdout_is_terminal);

// The multi-line text block of a report, each line ending in a line feed.
std::string runtime_error_text(const ErrorReport& report, bool colour);
// Writes the text block (coloured per colour_enabled) to the sink; a failed
// write stops the rendering and is returned.
Status<std::string> format_runtime_error(const ErrorReport& report, std::ostream& sink);

// ---- JSON forms -------------------------------------------------------------

JsonValue diagnostic_to_json(const Diagnostic& diagnostic);
// The document of a run that failed; the driver adds runtime_kind and
// call_stack for runtime errors.
JsonValue runtime_error_envelope(const Diagnostic& diagnostic, uint32_t exit_code);

// ---- helpers around error messages -------------------------------------------

// The first candidate with the smallest edit distance (in code points) to
// the name, when that distance is below 4.
std::optional<std::string> suggest_similar_name(std::string_view name,
                                                const std::vector<std::string>& candidates);
// Texts over 128 characters are cut there and get "… [{} bytes total]".
std::string truncate_chars(std::string_view text);
// "func name(Int, String) -> Bool".
std::string format_function_signature(std::string_view name, const std::vector<Type>& params,
                                      const Type& return_type);

}  // namespace zorv
