// The linter's five rules, run in a fixed order and sorted afterwards.
#include "source_tools/linter.hpp"

#include <re2/re2.h>

#include <algorithm>
#include <array>
#include <unordered_map>

#include "builtins/regex_pattern.hpp"
#include "builtins/strings.hpp"
#include "parser/lexer.hpp"
#include "source_tools/lint_names.hpp"
#include "support/source_lines.hpp"

namespace zorv {

namespace {

// The fix stays empty here; check_unused_variables is the one rule that adds it afterwards.
LintIssue make_issue(const char* rule, uint64_t line, uint64_t column, LintSeverity severity, std::string message) {
    LintIssue issue;
    issue.rule_id = rule;
    issue.line = line;
    issue.column = column;
    issue.severity = severity;
    issue.message = std::move(message);
    return issue;
}

// Counts UTF-8 characters by leaving out continuation bytes, whose top two bits are 10. "é" is
// 0xC3 0xA9; the second byte masks to 0x80 and is skipped, so the result is 1.
uint64_t character_count(std::string_view text) {
    return static_cast<uint64_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// Identifier characters, with every non-ASCII byte counted as one: a name
// that might go on is never taken as ended.
bool is_name_byte(char c) {
    unsigned char b = static_cast<unsigned char>(c);
    return b >= 0x80 || b == '_' || (b >= '0' && b <= '9') || (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z');
}

// The line with its first "let {name}" that stands as whole words renamed
// to "let _{name}", or the line unchanged.
std::string prefix_declaration(std::string_view line, std::string_view name) {
    // Exactly one space is matched, so a line that holds only "let mut x" comes back unchanged.
    const std::string needle = "let " + std::string(name);
    // A hit inside a longer word only moves the search on by one byte: for the name "x" in "let xs
    // := 1; let x := 2" the first hit is refused because "s" follows, and the second is renamed.
    for (size_t at = line.find(needle); at != std::string_view::npos; at = line.find(needle, at + 1)) {
        size_t end = at + needle.size();
        bool starts_word = at == 0 || !is_name_byte(line[at - 1]);
        bool ends_word = end == line.size() || !is_name_byte(line[end]);
        if (starts_word && ends_word) {
            std::string out(line);
            // Four is the length of "let ", so the underscore lands directly before the name.
            out.insert(at + 4, "_");
            return out;
        }
    }
    return std::string(line);
}

// The name borrows the token's text and is valid only as long as that text lives.
struct Declaration {
    std::string_view name;
    uint64_t line;
    uint64_t column;
};

// Finds "let name", "let mut name" and "const name". Anything other than an identifier in the
// name's place is passed over.
std::vector<Declaration> collect_declarations(const std::vector<Token>& tokens) {
    std::vector<Declaration> declarations;
    for (size_t i = 0; i + 1 < tokens.size(); ++i) {
        size_t name = i + 1;
        if (tokens[i].is_keyword("let")) {
            if (tokens[name].is_keyword("mut")) ++name;
        } else if (!tokens[i].is_keyword("const")) {
            continue;
        }
        // Stepping over "mut" can move past the last token, so the bound is tested again.
        if (name >= tokens.size() || !tokens[name].is_identifier()) continue;
        const Token& token = tokens[name];
        uint64_t length = character_count(token.text.view());
        // The token's column is taken to lie just past the name, so the start is found by
        // subtracting the length in characters: column 8 and a three-character name give 5. The
        // guard keeps the unsigned subtraction from wrapping.
        declarations.push_back({token.text.view(), token.line, token.column > length ? token.column - length : 0});
    }
    return declarations;
}

// A name counts as used when it appears as an identifier anywhere else,
// inside the `${…}` of a string too.
void check_unused_variables(const std::vector<Token>& tokens, const std::vector<SourceLine>& lines,
                            std::vector<LintIssue>& issues) {
    NameCounts counts = count_identifier_uses(tokens);
    for (const Declaration& declaration : collect_declarations(tokens)) {
        // A leading underscore already marks the name as intentional, so a line changed by this
        // rule's own fix is not reported again.
        if (declaration.name.starts_with("_")) continue;
        // The declaration itself counts as one, so a use needs at least two. Two declarations of
        // the same name therefore also reach two, and neither is reported.
        if (auto found = counts.find(std::string(declaration.name)); found != counts.end() && found->second >= 2) {
            continue;
        }
        LintIssue issue = make_issue("unused-variable", declaration.line, declaration.column, LintSeverity::Warning,
                                     "Variable '" + std::string(declaration.name) + "' is declared but never used");
        uint64_t line = std::max<uint64_t>(declaration.line, 1);
        LintFix fix;
        fix.description = "Prefix unused variable with '_' to mark as intentional";
        // The old name is kept so that harm_of can look for uses of it left in the fixed text.
        fix.renamed = std::string(declaration.name);
        if (line <= lines.size()) fix.replacement_line = prefix_declaration(lines[line - 1].text, declaration.name);
        issue.fix = std::move(fix);
        issues.push_back(std::move(issue));
    }
}

// What the unreachable-code rule needs to know of one line. The terminator flag is set only when
// the line's first token is break, continue or return; continuation_end is the later line on which
// a bracket opened right after that token closes.
struct LineFacts {
    bool seen = false;
    bool terminator = false;
    int64_t opens = 0;
    int64_t closes = 0;
    uint64_t continuation_end = 0;  // 0: none
};

// The index of each bracket's matching closer of the same kind (other kinds
// do not nest with it), or npos; one pass with a stack per kind.
std::vector<size_t> match_brackets(const std::vector<Token>& tokens) {
    // A bracket's position in these strings is its kind and picks its stack: "{" and "}" are both
    // 1. A closer with an empty stack is ignored, and an opener never closed keeps npos.
    constexpr std::string_view kOpeners = "({[", kClosers = ")}]";
    std::vector<size_t> matches(tokens.size(), std::string_view::npos);
    std::array<std::vector<size_t>, 3> open;
    for (size_t i = 0; i < tokens.size(); ++i) {
        if (tokens[i].kind != TokenKind::Punctuation) continue;
        if (size_t kind = kOpeners.find(tokens[i].punct); kind != std::string_view::npos) {
            open[kind].push_back(i);
        } else if (size_t kind = kClosers.find(tokens[i].punct); kind != std::string_view::npos && !open[kind].empty()) {
            matches[open[kind].back()] = i;
            open[kind].pop_back();
        }
    }
    return matches;
}

std::vector<LineFacts> line_facts(const std::vector<Token>& tokens) {
    std::vector<LineFacts> facts;
    std::vector<size_t> matches = match_brackets(tokens);
    for (size_t i = 0; i < tokens.size(); ++i) {
        const Token& token = tokens[i];
        // Entries are indexed by the token's line number, hence the extra one. The resize has to
        // come before the reference below is taken, because it may move the elements.
        if (token.line >= facts.size()) facts.resize(token.line + 1);
        LineFacts& fact = facts[token.line];
        bool first = !fact.seen;
        fact.seen = true;
        if (token.is_punct('{')) ++fact.opens;
        if (token.is_punct('}')) ++fact.closes;
        bool terminator = token.is_keyword("break") || token.is_keyword("continue") || token.is_keyword("return");
        if (!first || !terminator) continue;
        fact.terminator = true;
        if (i + 1 < tokens.size() && matches[i + 1] != std::string_view::npos) {
            uint64_t end = tokens[matches[i + 1]].line;
            if (end > token.line) fact.continuation_end = std::max(fact.continuation_end, end);
        }
    }
    return facts;
}

// Such lines are neither reported nor allowed to change the state of the unreachable-code scan.
bool is_skipped_line(std::string_view trimmed) {
    return trimmed.empty() || trimmed.starts_with("#") || trimmed.starts_with("//");
}

// Lines after a line that begins with break, continue or return, until a
// closing brace brings the depth back to the terminator's.
void check_unreachable_code(const std::vector<Token>& tokens, const std::vector<SourceLine>& lines,
                            std::vector<LintIssue>& issues) {
    std::vector<LineFacts> facts = line_facts(tokens);
    int64_t depth = 0, terminator_depth = 0, saved_depth = 0;
    // The flag unreachable means that a terminator is complete and its block still open. The flag
    // pending means that the terminator's own bracketed value still runs on, up to pending_end, so
    // those lines belong to it.
    bool unreachable = false, pending = false;
    uint64_t pending_end = 0;
    for (uint64_t n = 1; n <= lines.size(); ++n) {
        if (is_skipped_line(string_trim(lines[n - 1].text))) continue;
        LineFacts fact = n < facts.size() ? facts[n] : LineFacts{};
        int64_t new_depth = depth + fact.opens - fact.closes;
        // The comparison includes equality so that "} else {" ends the dead stretch too: after a
        // return at depth 1 it closes one brace and opens one, which leaves new_depth at 1.
        bool closes_block = unreachable && fact.closes > 0 && new_depth <= terminator_depth;
        if (unreachable && !closes_block && (!pending || n > pending_end)) {
            issues.push_back(make_issue("unreachable-code", n, 1, LintSeverity::Warning,
                                        "Statement appears unreachable after control-flow terminator"));
        }
        if (pending) {
            if (n >= pending_end) {
                pending = false;
                unreachable = true;
                terminator_depth = saved_depth;
            }
        } else if (fact.terminator) {
            if (fact.continuation_end > n) {
                pending = true;
                saved_depth = depth;
                pending_end = fact.continuation_end;
            } else {
                unreachable = true;
                // This is the depth before the line's own braces. For "fn f() {", "return 1",
                // "g()", "}" it is 1: the third line is reported, and the fourth drops to 0 and
                // ends the stretch.
                terminator_depth = depth;
            }
        }
        // Surplus closing braces must not push the depth below zero, or later blocks would be
        // measured from the wrong base.
        depth = std::max<int64_t>(new_depth, 0);
        if (closes_block) unreachable = false;
    }
}

struct MismatchPattern {
    re2::RE2 pattern;
    const char* message;
};

// Built on the first call and kept for the life of the process, so the expressions are compiled
// once. RE2 objects cannot be copied, so each is constructed in place in the array.
const std::array<MismatchPattern, 3>& mismatch_patterns() {
    static const std::array<MismatchPattern, 3> patterns{{
        {re2::RE2(unicode_pattern(R"(let\s+[A-Za-z_][A-Za-z0-9_]*\s*:\s*int\s*:=\s*")")),
         "Obvious type mismatch: int annotation assigned a string literal"},
        {re2::RE2(unicode_pattern(R"(let\s+[A-Za-z_][A-Za-z0-9_]*\s*:\s*float\s*:=\s*")")),
         "Obvious type mismatch: float annotation assigned a string literal"},
        {re2::RE2(unicode_pattern(R"(let\s+[A-Za-z_][A-Za-z0-9_]*\s*:\s*bool\s*:=\s*[0-9])")),
         "Obvious type mismatch: bool annotation assigned numeric literal"},
    }};
    return patterns;
}

void check_type_mismatches(const std::vector<SourceLine>& lines, std::vector<LintIssue>& issues) {
    for (uint64_t n = 1; n <= lines.size(); ++n) {
        re2::StringPiece text(lines[n - 1].text.data(), lines[n - 1].text.size());
        for (const MismatchPattern& mismatch : mismatch_patterns()) {
            // A partial match may begin anywhere in the line, and each pattern ends at the first
            // character of the literal, so the rest of the value does not matter.
            if (re2::RE2::PartialMatch(text, mismatch.pattern)) {
                issues.push_back(make_issue("obvious-type-mismatch", n, 1, LintSeverity::Error, mismatch.message));
            }
        }
    }
}

bool starts_with_try(std::string_view trimmed) { return trimmed.starts_with("try"); }

// The opening parenthesis is part of each search text, so naming one of these functions without
// calling it does not count.
bool calls_fallible_builtin(std::string_view trimmed) {
    return trimmed.find("read_file(") != std::string_view::npos || trimmed.find("http_get(") != std::string_view::npos ||
           trimmed.find("parse_json(") != std::string_view::npos;
}

// Fallible calls outside a try block, without "?" or "except" on their line
// and not directly after a line that starts with try.
void check_error_handling(const std::vector<SourceLine>& lines, std::vector<LintIssue>& issues) {
    int64_t depth = 0;
    // Each depth is pushed when every open one is at most the current depth,
    // so the list stays in ascending order.
    std::vector<int64_t> try_depths;
    for (uint64_t n = 1; n <= lines.size(); ++n) {
        std::string_view line = lines[n - 1].text;
        std::string_view trimmed = string_trim(line);
        // Pushed before this line's braces are counted, hence the + 1. "try {" at depth 0 pushes
        // 1, the lines inside run at depth 1 or more, and the closing brace brings the depth to 0,
        // which pops the entry.
        if (starts_with_try(trimmed) && trimmed.find('{') != std::string_view::npos) try_depths.push_back(depth + 1);
        if (calls_fallible_builtin(trimmed)) {
            bool handled = starts_with_try(trimmed) || trimmed.find('?') != std::string_view::npos ||
                           trimmed.find("except") != std::string_view::npos ||
                           (!try_depths.empty() && depth >= try_depths.front());
            // The index n - 2 is the line just above in the file, blank or not.
            bool after_try = n > 1 && starts_with_try(string_trim(lines[n - 2].text));
            if (!handled && !after_try) {
                issues.push_back(make_issue("missing-error-handling-pattern", n, 1, LintSeverity::Warning,
                                            "Potentially fallible call without explicit error-handling pattern"));
            }
        }
        // Counts the characters of the raw line, since this rule works without tokens.
        depth += std::count(line.begin(), line.end(), '{') - std::count(line.begin(), line.end(), '}');
        while (!try_depths.empty() && depth < try_depths.back()) try_depths.pop_back();
    }
}

}  // namespace

const char* lint_severity_word(LintSeverity severity) {
    return severity == LintSeverity::Error ? "error" : "warning";
}

std::vector<LintIssue> lint_source(std::string_view source) {
    std::vector<LintIssue> issues;
    std::vector<SourceLine> lines = split_source_lines(source);
    LexResult lexed = tokenize(source, std::nullopt);
    // Errors that were counted but not listed also make the text fail to lex.
    bool lexes = lexed.errors.empty() && lexed.unlisted_errors == 0;
    // The two token rules need a complete token list, so a text that does not lex gets its lexer
    // errors reported instead. The two rules after this branch read only the lines and run in both
    // cases.
    if (lexes) {
        check_unused_variables(lexed.tokens, lines, issues);
        check_unreachable_code(lexed.tokens, lines, issues);
    } else {
        for (const LexError& error : lexed.errors) {
            issues.push_back(make_issue("lexer-error", error.line, error.column, LintSeverity::Error, error.message));
        }
    }
    check_type_mismatches(lines, issues);
    check_error_handling(lines, issues);
    // Sorting by line, column and rule makes the output independent of the order in which the
    // rules ran. Issues equal in all three, such as two type mismatches on one line, keep the
    // order they were found in.
    std::stable_sort(issues.begin(), issues.end(), [](const LintIssue& a, const LintIssue& b) {
        if (a.line != b.line) return a.line < b.line;
        if (a.column != b.column) return a.column < b.column;
        return a.rule_id < b.rule_id;
    });
    return issues;
}

std::string apply_lint_fixes(std::string_view source, const std::vector<LintIssue>& issues) {
    std::vector<SourceLine> lines = split_source_lines(source);
    std::unordered_map<uint64_t, const std::string*> replacements;
    for (const LintIssue& issue : issues) {
        // The first fix of a line wins, because try_emplace leaves an existing entry alone. Each
        // fix replaces the whole line as it was in the source, so applying a second would undo the
        // first. The map points into the issues, which must stay unchanged meanwhile.
        if (issue.fix) replacements.try_emplace(issue.line, &issue.fix->replacement_line);
    }
    std::string out;
    out.reserve(source.size() + replacements.size());
    for (uint64_t n = 1; n <= lines.size(); ++n) {
        auto replacement = replacements.find(n);
        out.append(replacement == replacements.end() ? lines[n - 1].text : std::string_view(*replacement->second));
        // The line's own ending is added separately, so replacement lines carry none and mixed
        // line endings survive.
        out.append(lines[n - 1].terminator);
    }
    return out;
}

}  // namespace zorv
