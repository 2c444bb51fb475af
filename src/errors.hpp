/*
 * Declares plain value types that carry a failure from where it arises to where it is shown. A
 * report starts with runtime defaults and is filled in through its factory, then optionally given
 * a call stack; positions use 0 for an unknown line or column, so no separate flag is needed.
 */
#pragma once
// Failure records shared by every subsystem: the rich ErrorReport of the
// runtimes and the flat, tool-facing Diagnostic, with their renderings.
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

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
    // The default applies to reports of any kind until a caller sets another code.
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
    // Callable only on a temporary or a moved report, so the existing strings are moved along and
    // not copied.
    ErrorReport with_call_stack(std::vector<std::string> frames) &&;
};

// Holds file, line and column directly, with no call stack or source line.
struct Diagnostic {
    std::string code;
    std::string message;
    std::optional<std::string> help;
    std::optional<std::string> file;
    uint64_t line = 0;
    uint64_t column = 0;
    DiagnosticSeverity severity = DiagnosticSeverity::Error;
    DiagnosticSubsystem subsystem = DiagnosticSubsystem::Cli;
};

}  // namespace zorv
