// The formatter: every line is shielded, respaced by five patterns and
// re-indented by counting the braces outside literals and comments.
#include "source_tools/formatter.hpp"

#include <re2/re2.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "builtins/regex_pattern.hpp"
#include "builtins/strings.hpp"
#include "support/source_lines.hpp"

namespace zorv {

namespace {

// Private-use characters around a placeholder's number: no rewriting
// pattern matches them, and no valid program holds them outside literals.
constexpr std::string_view kLiteralOpen = "\xEE\x80\x80";    // U+E000
constexpr std::string_view kLiteralClose = "\xEE\x80\x81";   // U+E001
constexpr std::string_view kOperatorOpen = "\xEE\x84\x80";   // U+E100
constexpr std::string_view kOperatorClose = "\xEE\x84\x81";  // U+E101

// Compiled once per process; `\s` becomes the Unicode White_Space class.
struct Patterns {
    Patterns()
        : spaced(unicode_pattern(R"(\s*(:=|==|!=|>=|<=|->|\+=|-=|\*=|/=|%=|=>)\s*)")),
          compact(unicode_pattern(R"(\s*(\.\.\.|\?\?|\?\.|::|&&|\|\||\|>)\s*)")),
          single(unicode_pattern(R"(\s*(\+|-|\*|/|>|<|%|=|!|\?|&|\|)\s*)")),
          comma(unicode_pattern(R"(,\s*)")),
          space(unicode_pattern(R"(\s+)")) {}
    re2::RE2 spaced, compact, single, comma, space;
};

const Patterns& patterns() {
    static const Patterns compiled;
    return compiled;
}

// Where the lexer stands at a line break: in code, inside a block comment,
// or inside the `${…}` of a string literal at some brace depth. A string's
// plain text cannot continue past a line break.
struct ScanState {
    enum class Mode : uint8_t { Code, BlockComment, Embedded };
    Mode mode = Mode::Code;
    uint64_t depth = 0;
};

// A line with its string literals and comments replaced by placeholders.
struct ShieldedLine {
    std::string text;
    std::vector<std::string_view> pieces;  // views into the line
    ScanState end_state;
};

void append_placeholder(std::string& out, std::string_view open, size_t number, std::string_view close) {
    out.append(open);
    out.append(std::to_string(number));
    out.append(close);
}

// Just past the "*/" that closes a block comment searched from `i`.
size_t skip_block_comment(std::string_view line, size_t i, ScanState& state) {
    size_t end = line.find("*/", i);
    if (end == std::string_view::npos) {
        state = {ScanState::Mode::BlockComment, 0};
        return line.size();
    }
    state = {};
    return end + 2;
}

// Just past the string literal that continues at `i`, read as the lexer
// reads it: a backslash takes the next character, and inside `${…}` only
// braces count, so a `"` there does not end the literal.
size_t skip_string(std::string_view line, size_t i, ScanState& state) {
    uint64_t depth = state.mode == ScanState::Mode::Embedded ? state.depth : 0;
    while (i < line.size()) {
        char c = line[i];
        if (depth > 0) {
            if (c == '{') ++depth;
            if (c == '}') --depth;
            ++i;
        } else if (c == '"') {
            state = {};
            return i + 1;
        } else if (c == '\\') {
            i = std::min(i + 2, line.size());
        } else if (c == '$' && i + 1 < line.size() && line[i + 1] == '{') {
            depth = 1;
            i += 2;
        } else {
            ++i;
        }
    }
    state = depth > 0 ? ScanState{ScanState::Mode::Embedded, depth} : ScanState{};
    return line.size();
}

// Replaces every string literal and comment of the line by a literal
// placeholder; a line that starts inside one shields it from column 1.
ShieldedLine protect_literals(std::string_view line, ScanState state) {
    ShieldedLine out;
    size_t copied = 0;
    auto shield = [&](size_t from, size_t to) {
        out.text.append(line.substr(copied, from - copied));
        append_placeholder(out.text, kLiteralOpen, out.pieces.size(), kLiteralClose);
        out.pieces.push_back(line.substr(from, to - from));
        copied = to;
    };
    size_t i = 0;
    if (state.mode == ScanState::Mode::BlockComment) {
        i = skip_block_comment(line, 0, state);
        shield(0, i);
    } else if (state.mode == ScanState::Mode::Embedded) {
        i = skip_string(line, 0, state);
        shield(0, i);
    }
    while (i < line.size()) {
        char c = line[i];
        char next = i + 1 < line.size() ? line[i + 1] : '\0';
        size_t end = i + 1;
        if (c == '#' || (c == '/' && next == '/')) {
            end = line.size();
        } else if (c == '/' && next == '*') {
            end = skip_block_comment(line, i + 2, state);
        } else if (c == '"') {
            end = skip_string(line, i + 1, state);
        } else {
            ++i;
            continue;
        }
        shield(i, end);
        i = end;
    }
    out.text.append(line.substr(copied));
    out.end_state = state;
    return out;
}

// Replaces every match of an operator pattern, with the white space around
// it, by an operator placeholder standing for the respaced operator.
std::string protect_operators(std::string_view text, const re2::RE2& pattern, bool spaced,
                              std::vector<std::string>& replacements) {
    std::string out;
    re2::StringPiece input(text.data(), text.size());
    re2::StringPiece groups[2];
    size_t pos = 0;
    while (pos < text.size() && pattern.Match(input, pos, text.size(), re2::RE2::UNANCHORED, groups, 2)) {
        size_t start = static_cast<size_t>(groups[0].data() - text.data());
        out.append(text.substr(pos, start - pos));
        append_placeholder(out, kOperatorOpen, replacements.size(), kOperatorClose);
        std::string op(groups[1].data(), groups[1].size());
        replacements.push_back(spaced ? " " + op + " " : op);
        pos = start + groups[0].size();
    }
    out.append(text.substr(pos));
    return out;
}

// Puts the remembered texts back in one scan; inserted texts are never
// scanned again, so a literal holding placeholder characters stays whole.
template <typename Texts>
std::string restore_placeholders(std::string_view text, std::string_view open, std::string_view close,
                                 const Texts& texts) {
    std::string out;
    out.reserve(text.size());
    size_t pos = 0;
    while (true) {
        size_t at = text.find(open, pos);
        if (at == std::string_view::npos) break;
        size_t digits = at + open.size();
        size_t end = digits;
        while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
        size_t number = 0;
        bool valid = end > digits && end - digits < 19 && text.substr(end, close.size()) == close;
        if (valid) {
            for (size_t k = digits; k < end; ++k) number = number * 10 + static_cast<size_t>(text[k] - '0');
            valid = number < texts.size();
        }
        if (!valid) {
            out.append(text.substr(pos, digits - pos));
            pos = digits;
            continue;
        }
        out.append(text.substr(pos, at - pos));
        out.append(texts[number]);
        pos = end + close.size();
    }
    out.append(text.substr(pos));
    return out;
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
    size_t pos = 0;
    while ((pos = text.find(from, pos)) != std::string::npos) {
        text.replace(pos, from.size(), to);
        pos += to.size();
    }
}

// The respaced text of one line, placeholders of literals still in it.
std::string respace(std::string_view shielded) {
    const Patterns& p = patterns();
    std::string text(shielded);
    re2::RE2::GlobalReplace(&text, p.comma, ", ");
    std::vector<std::string> operators;
    text = protect_operators(text, p.spaced, true, operators);
    text = protect_operators(text, p.compact, false, operators);
    text = protect_operators(text, p.single, true, operators);
    // White space is collapsed before the brackets are cleaned, so one pass
    // already removes every blank just inside them.
    text = std::string(string_trim(text));
    re2::RE2::GlobalReplace(&text, p.space, " ");
    for (auto [from, to] : {std::pair{"( ", "("}, {" )", ")"}, {"[ ", "["}, {" ]", "]"}, {"{ ", "{"}, {" }", "}"}}) {
        replace_all(text, from, to);
    }
    return restore_placeholders(text, kOperatorOpen, kOperatorClose, operators);
}

struct BraceCounts {
    int64_t leading = 0;  // "}" before any other character
    int64_t opens = 0;
    int64_t closes = 0;
};

BraceCounts count_braces(std::string_view shielded) {
    BraceCounts counts;
    bool at_start = true;
    for (char c : shielded) {
        if (c == '}') {
            ++counts.closes;
            if (at_start) ++counts.leading;
        } else {
            at_start = false;
            if (c == '{') ++counts.opens;
        }
    }
    return counts;
}

struct FormattedLine {
    std::string text;
    bool sortable = false;  // starts and ends in code, so it may move
};

// Formats the lines one by one, carrying the indentation level and the
// lexer state across line breaks.
class LineFormatter {
public:
    explicit LineFormatter(const FormatOptions& options) : options_(options) {}

    FormattedLine format(std::string_view line) {
        const ScanState start = state_;
        const bool continues = start.mode != ScanState::Mode::Code;
        std::string_view text = continues ? line : string_trim(line);
        if (text.empty()) return {std::string(), !continues};
        if (!continues && (text.starts_with("#") || text.starts_with("//"))) {
            return {indentation(level_) + std::string(text), true};
        }
        ShieldedLine shielded = protect_literals(text, start);
        state_ = shielded.end_state;
        std::string respaced = respace(shielded.text);
        std::string_view trimmed = string_trim(respaced);
        BraceCounts braces = count_braces(trimmed);
        int64_t level = std::max<int64_t>(0, level_ - braces.leading);
        level_ = std::max<int64_t>(0, level + braces.opens - std::max<int64_t>(0, braces.closes - braces.leading));
        std::string restored = restore_placeholders(trimmed, kLiteralOpen, kLiteralClose, shielded.pieces);
        // A line that starts inside a comment or string keeps its start as it is.
        if (continues) return {std::move(restored), false};
        return {indentation(level) + restored, state_.mode == ScanState::Mode::Code};
    }

private:
    std::string indentation(int64_t level) const {
        return std::string(static_cast<size_t>(level) * options_.indent_width, ' ');
    }

    const FormatOptions& options_;
    ScanState state_;
    int64_t level_ = 0;
};

bool is_import_line(std::string_view line) {
    std::string_view text = string_trim(line);
    return text.starts_with("import ") || text.starts_with("from ");
}

// Sorts the run of import lines that opens the file, by their formatted
// text, so that a second run finds them already in order.
void sort_import_block(std::vector<FormattedLine>& lines) {
    auto first = std::find_if(lines.begin(), lines.end(), [](const FormattedLine& l) { return !l.text.empty(); });
    auto last = first;
    while (last != lines.end() && last->sortable && is_import_line(last->text)) ++last;
    std::stable_sort(first, last, [](const FormattedLine& a, const FormattedLine& b) { return a.text < b.text; });
}

}  // namespace

std::string format_source(std::string_view source, const FormatOptions& options) {
    std::vector<FormattedLine> lines;
    LineFormatter formatter(options);
    for (const SourceLine& line : split_source_lines(source)) {
        lines.push_back(formatter.format(string_trim_end(line.text)));
    }
    if (options.sort_imports) sort_import_block(lines);
    std::string out;
    out.reserve(source.size() + source.size() / 8);
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) out.push_back('\n');
        out.append(lines[i].text);
    }
    if (source.ends_with('\n')) out.push_back('\n');
    return out;
}

}  // namespace zorv
