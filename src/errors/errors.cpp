// The failure records: names of their enumerations, constructors and the
// hint table that attaches help to runtime messages.
#include "errors/errors.hpp"

namespace zorv {

// Maps failure enumerations to fixed display text and builds error reports, adding help where the
// message wording is recognised. Help is chosen by matching the message against an ordered table,
// not by the error kind, so rewording a message elsewhere can silently drop its help.
const char* error_kind_name(ErrorKind kind) {
    switch (kind) {
        case ErrorKind::ParseError: return "Parse Error";
        case ErrorKind::RuntimeError: return "Runtime Error";
        case ErrorKind::TypeError: return "Type Error";
        case ErrorKind::UndefinedVariable: return "Undefined Variable";
        case ErrorKind::UndefinedFunction: return "Undefined Function";
        case ErrorKind::DivisionByZero: return "Division By Zero";
        case ErrorKind::InvalidOperation: return "Invalid Operation";
    }
    // Reached only by a value outside the enumerators, for instance one made by a cast; the switch
    // has no default, so compilers can warn when a new kind is left out.
    return "Runtime Error";
}

const char* subsystem_name(DiagnosticSubsystem subsystem) {
    switch (subsystem) {
        case DiagnosticSubsystem::Lexer: return "lexer";
        case DiagnosticSubsystem::Parser: return "parser";
        case DiagnosticSubsystem::Runtime: return "runtime";
        case DiagnosticSubsystem::Vm: return "vm";
        case DiagnosticSubsystem::Cli: return "cli";
        case DiagnosticSubsystem::Lsp: return "lsp";
    }
    // The same fallback for an out-of-range value, here the command-line name.
    return "cli";
}

// Every value other than Error reads as a warning.
const char* severity_name(DiagnosticSeverity severity) {
    return severity == DiagnosticSeverity::Error ? "error" : "warning";
}

// Sets three fields and leaves the rest at their defaults, so even a ParseError report keeps the
// Runtime subsystem until the caller changes it.
ErrorReport ErrorReport::make(ErrorKind kind, std::string message, SourceLocation location) {
    ErrorReport report;
    report.kind = kind;
    report.message = std::move(message);
    report.location = std::move(location);
    return report;
}

Diagnostic runtime_diagnostic(ErrorKind kind, std::string message) {
    Diagnostic diagnostic;
    diagnostic.code = "ZORVRUN001";
    diagnostic.message = std::move(message);
    diagnostic.subsystem = DiagnosticSubsystem::Runtime;
    diagnostic.kind = kind;
    return diagnostic;
}

ErrorReport ErrorReport::with_call_stack(std::vector<std::string> frames) && {
    // Replaces any earlier stack; frames are not appended.
    call_stack = std::move(frames);
    return std::move(*this);
}

namespace {

constexpr std::string_view undefined_help =
    "Define this name before using it, check the spelling, or import the module that provides it.";
constexpr std::string_view call_help =
    "Call only functions, closures, methods, or imported callable values.";

// The views refer to string literals, which live as long as the program, so a returned help text
// never dangles.
struct HintRule {
    bool prefix;  // else containment
    std::string_view pattern;
    std::string_view help;
};

// Tried in order; the first match wins.
constexpr HintRule hint_rules[] = {
    {true, "Undefined variable:", undefined_help},
    {false, " is not defined", undefined_help},
    {true, "Module not found:",
     "Check that the module exists as <module>.zorv or as a dotted src/... path under the package root."},
    {true, "Cannot call non-function", call_help},
    {false, "not callable", call_help},
    {true, "Capability denied:",
     "Rerun with the required --allow-* flag, or remove the host-effect operation."},
    {true, "Invalid binary operation:",
     "Use operands whose types support this operator, or convert values before applying it."},
    {true, "Invalid unary operation:",
     "Use a value type supported by this unary operator, or convert the value first."},
};

}  // namespace

std::optional<std::string_view> diagnostic_hint(std::string_view message) {
    for (const auto& rule : hint_rules) {
        // Matching is case-sensitive. "Undefined variable: x" hits the first rule by prefix and "x
        // is not defined" the second by containment, but "Error: Undefined variable: x" hits none,
        // as the prefix is not at the start.
        bool hit = rule.prefix ? message.starts_with(rule.pattern)
                               : message.find(rule.pattern) != std::string_view::npos;
        if (hit) return rule.help;
    }
    return std::nullopt;
}

ErrorReport add_diagnostic_hints(std::string_view message, SourceLocation location) {
    // The kind is RuntimeError whatever the text says, even for an undefined variable; only the
    // help depends on the message.
    ErrorReport report = ErrorReport::make(ErrorKind::RuntimeError, std::string(message),
                                           std::move(location));
    if (auto help = diagnostic_hint(message)) report.help = std::string(*help);
    return report;
}

Box<ErrorReport> runtime_error_boxed(std::string message) {
    // The empty location means no file and line and column 0, and no hint is looked up here.
    return Box<ErrorReport>(ErrorReport::make(ErrorKind::RuntimeError, std::move(message), {}));
}

}  // namespace zorv
