// The Python adapter: classes, functions and methods found line by line by
// two patterns and a stack of open classes kept by indentation (any line,
// blank ones too, closes the classes indented as deep or deeper), and the
// "#" runs and triple-quoted docstrings above them.
#include <array>

#include "builtins/numbers.hpp"
#include "docgen/adapters/comment_text.hpp"
#include "docgen/adapters/constructors.hpp"
#include "docgen/adapters/line_adapter.hpp"

namespace zorv {

namespace {

constexpr std::array<std::string_view, 1> kExtensions = {"py"};

// The two patterns, compiled once per process; both read the raw line.
struct PythonPatterns {
    LinePattern classes{R"(^(\s*)class\s+([A-Za-z_][A-Za-z0-9_]*))", "python class regex"};
    LinePattern defs{R"(^(\s*)def\s+([A-Za-z_][A-Za-z0-9_]*)\s*\(([^)]*)\))", "python def regex"};
};

// First use compiles; every later call shares the result.
const PythonPatterns& patterns() {
    static const PythonPatterns compiled;
    return compiled;
}

struct OpenClass {
    std::string name;
    size_t indent = 0;
};

// Only these ASCII characters indent; a vertical tab or a wider space ends it.
size_t indentation(std::string_view raw) {
    size_t k = 0;
    while (k < raw.size() && (raw[k] == ' ' || raw[k] == '\t' || raw[k] == '\n' || raw[k] == '\f' || raw[k] == '\r')) {
        ++k;
    }
    return k;
}

// A leading underscore is the language's private mark, dunders included.
DocVisibility visibility_of(std::string_view name) {
    return name.starts_with("_") ? DocVisibility::Private : DocVisibility::Public;
}

// The symbol a raw line declares, if any; a class line opens a class.
std::optional<DocSymbol> line_symbol(std::string_view raw, size_t indent, std::vector<OpenClass>& stack,
                                     std::string_view path, uint64_t line) {
    const PythonPatterns& p = patterns();
    re2::StringPiece input(raw.data(), raw.size());
    re2::StringPiece g[3];
    if (re2::RE2::PartialMatch(input, p.classes, &g[0], &g[1])) {
        std::string name = group_text(g[1]);
        stack.push_back({name, indent});
        DocVisibility visibility = visibility_of(name);
        return make_line_symbol("python", path, line, DocSymbolKind::Class, name, name,
                                std::string(trim_unicode_space(raw)), visibility, std::nullopt);
    }
    if (!re2::RE2::PartialMatch(input, p.defs, &g[0], &g[1], &g[2])) return std::nullopt;
    std::string name = group_text(g[1]);
    std::string signature = "def " + name + "(" + group_text(g[2]) + ")";
    DocVisibility visibility = visibility_of(name);
    if (stack.empty()) {
        return make_line_symbol("python", path, line, DocSymbolKind::Function, name, name, std::move(signature),
                                visibility, std::nullopt);
    }
    const std::string& owner = stack.back().name;
    return make_line_symbol("python", path, line, DocSymbolKind::Method, name, owner + "." + name,
                            std::move(signature), visibility, owner);
}

// Quote characters at either end go, so a docstring line loses its delimiters.
std::string_view strip_quote_ends(std::string_view text, char quote) {
    while (!text.empty() && text.front() == quote) text.remove_prefix(1);
    while (!text.empty() && text.back() == quote) text.remove_suffix(1);
    return text;
}

// Non-overlapping occurrences, counted from the left.
size_t occurrences(std::string_view text, std::string_view needle) {
    size_t count = 0;
    for (size_t at = text.find(needle); at != std::string_view::npos; at = text.find(needle, at + needle.size())) {
        ++count;
    }
    return count;
}

// A docstring opened at index `i` by `delimiter`; returns the index of its
// last line (the text's last line when nothing closes it). Blank docstring
// lines are dropped.
size_t read_docstring(const std::vector<SourceLine>& lines, size_t i, std::string_view delimiter,
                      std::vector<std::string>& texts) {
    for (size_t j = i; j < lines.size(); ++j) {
        std::string_view u = trim_unicode_space(lines[j].text);
        std::string_view text = trim_unicode_space(strip_quote_ends(strip_quote_ends(u, '"'), '\''));
        if (!text.empty()) texts.emplace_back(text);
        if (j > i && u.size() > 2 && u.ends_with(delimiter)) return j;
        if (j == i && occurrences(u, delimiter) >= 2) return j;
    }
    return lines.size() - 1;
}

// Symbols of one file; the patterns compile before the first line is read.
std::vector<DocSymbol> python_symbols(std::string_view source, std::string_view path) {
    patterns();
    std::vector<OpenClass> stack;
    return scan_line_symbols(source, [&](std::string_view raw, uint64_t n) {
        size_t indent = indentation(raw);
        while (!stack.empty() && stack.back().indent >= indent) stack.pop_back();
        return line_symbol(raw, indent, stack, path, n);
    });
}

// "#" runs and docstrings in the order they open; a docstring with no text
// is no block.
std::vector<DocCommentBlock> python_doc_blocks(std::string_view source) {
    std::vector<DocCommentBlock> blocks;
    std::vector<SourceLine> lines = split_source_lines(source);
    size_t i = 0;
    while (i < lines.size()) {
        std::string_view t = trim_unicode_space(lines[i].text);
        if (t.starts_with("#")) {
            DocCommentBlock block;
            i = read_hash_run(lines, i, block);
            block.following_line = next_nonblank_line(lines, i);
            blocks.push_back(std::move(block));
            continue;
        }
        if (!t.starts_with("\"\"\"") && !t.starts_with("'''")) {
            ++i;
            continue;
        }
        std::vector<std::string> texts;
        size_t last = read_docstring(lines, i, t.substr(0, 3), texts);
        if (!texts.empty()) {
            blocks.push_back({std::move(texts), i + 1, last + 1, next_nonblank_line(lines, last + 1)});
        }
        i = last + 1;
    }
    return blocks;
}

}  // namespace

// Stateless, so one instance serves every file.
const DocgenLanguageAdapter& python_adapter() {
    static const LineAdapter adapter("python", kExtensions, {true, true, true, true}, python_symbols,
                                     python_doc_blocks);
    return adapter;
}

}  // namespace zorv
