// Applying lint fixes only where they provably keep the program as it was:
// the fixed text still parses, and every name a fix renamed is gone.
#include <algorithm>
#include <optional>
#include <unordered_set>

#include "parser/parser.hpp"
#include "source_tools/lint_names.hpp"
#include "source_tools/linter.hpp"
#include "support/source_lines.hpp"

namespace zorv {

namespace {

bool parses(std::string_view text) {
    ParserState parser = ParserState::make_on_demand(text, std::nullopt);
    parser.record_spans = false;
    ParsedProgram parsed = parse_program(parser);
    return parsed.errors.empty() && parsed.unlisted_errors == 0 && parser.tokens.lex_errors().empty() &&
           parser.tokens.unlisted_lex_errors() == 0;
}

// The names the fixes rename on the lines they really change: one fix per
// line, the first, as apply_lint_fixes takes them.
std::vector<std::string_view> renamed_names(std::string_view source, const std::vector<LintIssue>& issues) {
    std::vector<SourceLine> lines = split_source_lines(source);
    std::unordered_set<uint64_t> taken;
    std::vector<std::string_view> names;
    for (const LintIssue& issue : issues) {
        if (!issue.fix || !taken.insert(issue.line).second) continue;
        if (issue.line < 1 || issue.line > lines.size() || issue.fix->renamed.empty()) continue;
        if (lines[issue.line - 1].text != issue.fix->replacement_line) names.push_back(issue.fix->renamed);
    }
    return names;
}

// Why the fixed text would change what the program does, or nothing.
std::optional<std::string> harm_of(std::string_view source, bool source_parses, const std::string& fixed,
                                   const std::vector<LintIssue>& issues) {
    if (source_parses && !parses(fixed)) return std::string("the fixed text would not parse");
    NameCounts uses = count_identifier_uses(tokenize(fixed, std::nullopt).tokens);
    for (std::string_view name : renamed_names(source, issues)) {
        if (uses.contains(std::string(name))) {
            return "'" + std::string(name) + "' would still be referenced after the rename";
        }
    }
    return std::nullopt;
}

}  // namespace

SafeLintFixes apply_safe_lint_fixes(std::string_view source, const std::vector<LintIssue>& issues) {
    // The fixing rules in the order of their first fix.
    std::vector<std::string> rules;
    for (const LintIssue& issue : issues) {
        if (issue.fix && std::find(rules.begin(), rules.end(), issue.rule_id) == rules.end()) {
            rules.push_back(issue.rule_id);
        }
    }
    SafeLintFixes out;
    std::optional<bool> source_parses;
    std::vector<LintIssue> kept;
    for (const std::string& rule : rules) {
        std::vector<LintIssue> own;
        for (const LintIssue& issue : issues) {
            if (issue.fix && issue.rule_id == rule) own.push_back(issue);
        }
        std::string fixed = apply_lint_fixes(source, own);
        if (fixed == source) continue;
        if (!source_parses) source_parses = parses(source);
        if (auto harm = harm_of(source, *source_parses, fixed, own)) {
            out.withheld.push_back({rule, std::move(*harm)});
        } else {
            kept.insert(kept.end(), own.begin(), own.end());
        }
    }
    out.text = apply_lint_fixes(source, kept);
    return out;
}

}  // namespace zorv
