#pragma once
// The linter: findings of five rules over the token stream and the raw
// lines of one source text, and the one safe fix (prefixing an unused
// variable with "_"). Finding never parses, checks types or runs anything;
// only the safe application parses, to prove a fix harmless.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorv {

// A whole-line replacement.
struct LintFix {
    std::string replacement_line;  // without its line terminator
    std::string description;
    // The name the fix renames, if any: applied, it must be used nowhere.
    std::string renamed;
    bool operator==(const LintFix&) const = default;
};

enum class LintSeverity : uint8_t { Warning, Error };

struct LintIssue {
    std::string rule_id;
    uint64_t line = 0;    // 1-based
    uint64_t column = 0;  // 1-based, in characters
    LintSeverity severity = LintSeverity::Warning;
    std::string message;
    std::optional<LintFix> fix;
    bool operator==(const LintIssue&) const = default;
};

// "warning" or "error".
const char* lint_severity_word(LintSeverity severity);

// All findings of the text, ordered by line, column and rule id; bad input
// becomes findings.
std::vector<LintIssue> lint_source(std::string_view source);

// The text with the fixes of the issues applied, at most one per line; every
// line keeps its own terminator.
std::string apply_lint_fixes(std::string_view source, const std::vector<LintIssue>& issues);

// A rule all of whose fixes were left out, and why.
struct WithheldLintFixes {
    std::string rule_id;
    std::string reason;
};

struct SafeLintFixes {
    std::string text;
    std::vector<WithheldLintFixes> withheld;
};

// The fixes applied rule by rule: a rule whose fixes would leave a text that
// no longer parses, or a renamed name still referenced, gets none applied.
SafeLintFixes apply_safe_lint_fixes(std::string_view source, const std::vector<LintIssue>& issues);

}  // namespace zorv
