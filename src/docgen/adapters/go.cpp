// The Go adapter: struct and interface types, functions and methods found
// line by line by three patterns, each symbol from its own line (a method's
// parent is the receiver written there), and the "//" runs and "/*" blocks
// above them.
#include <array>

#include "builtins/numbers.hpp"
#include "docgen/adapters/comment_text.hpp"
#include "docgen/adapters/constructors.hpp"
#include "docgen/adapters/line_adapter.hpp"

namespace zorv {

namespace {

constexpr std::array<std::string_view, 1> kExtensions = {"go"};
constexpr std::string_view kLanguage = "go";

// The three patterns, compiled once per process.
struct GoPatterns {
    LinePattern types{R"(^\s*type\s+([A-Za-z_][A-Za-z0-9_]*)\s+(struct|interface))", "go type regex"};
    LinePattern methods{R"(^\s*func\s*\(([^)]*)\)\s*([A-Za-z_][A-Za-z0-9_]*)\s*\(([^)]*)\))", "go method regex"};
    LinePattern functions{R"(^\s*func\s+([A-Za-z_][A-Za-z0-9_]*)\s*\(([^)]*)\))", "go func regex"};
};

const GoPatterns& patterns() {
    static const GoPatterns compiled;
    return compiled;
}

// Go exports a name by its capital first letter.
DocVisibility exported_name(std::string_view name) {
    return !name.empty() && name.front() >= 'A' && name.front() <= 'Z' ? DocVisibility::Public
                                                                       : DocVisibility::Private;
}

// The symbol a line declares, if any; tries the patterns in their fixed order.
std::optional<DocSymbol> line_symbol(std::string_view t, std::string_view path, uint64_t n) {
    const GoPatterns& p = patterns();
    re2::StringPiece input(t.data(), t.size());
    re2::StringPiece g[3];
    if (re2::RE2::PartialMatch(input, p.types, &g[0], &g[1])) {
        std::string name = group_text(g[0]);
        DocSymbolKind kind = group_text(g[1]) == "interface" ? DocSymbolKind::Interface : DocSymbolKind::Struct;
        DocVisibility visibility = exported_name(name);
        return make_line_symbol(kLanguage, path, n, kind, name, name, std::string(t), visibility, std::nullopt);
    }
    if (re2::RE2::PartialMatch(input, p.methods, &g[0], &g[1], &g[2])) {
        std::string receiver = group_text(g[0]);
        std::string name = group_text(g[1]);
        return make_line_symbol(kLanguage, path, n, DocSymbolKind::Method, name, receiver + "::" + name,
                                "method(" + group_text(g[2]) + ")", DocVisibility::Public, receiver);
    }
    if (re2::RE2::PartialMatch(input, p.functions, &g[0], &g[1])) {
        std::string name = group_text(g[0]);
        std::string signature = "func " + name + "(" + group_text(g[1]) + ")";
        DocVisibility visibility = exported_name(name);
        return make_line_symbol(kLanguage, path, n, DocSymbolKind::Function, name, name, std::move(signature),
                                visibility, std::nullopt);
    }
    return std::nullopt;
}

// Symbols of one file; the patterns compile before the first line is read.
std::vector<DocSymbol> go_symbols(std::string_view source, std::string_view path) {
    patterns();
    return scan_line_symbols(source, [&](std::string_view raw, uint64_t n) {
        return line_symbol(trim_unicode_space(raw), path, n);
    });
}

// A "/*" block line without both delimiters and its leading stars.
std::string_view block_line_text(std::string_view t) {
    std::string_view rest = strip_repeated_suffix(strip_repeated(t, "/*"), "*/");
    return trim_unicode_space(strip_leading_char(rest, '*'));
}

// Every "//" run and "/*" block in the order they open; empty "//" lines
// stay as empty entries.
std::vector<DocCommentBlock> go_doc_blocks(std::string_view source) {
    return scan_comment_blocks(source, [](const std::vector<SourceLine>& lines, size_t i, std::string_view t,
                                          DocCommentBlock& block) -> std::optional<size_t> {
        if (t.size() >= 2 && t.starts_with("//")) {
            return read_comment_run(
                lines, i, block, [](std::string_view u) { return u.starts_with("//"); },
                [](std::string_view u) { return trim_unicode_space(strip_repeated(u, "//")); });
        }
        if (t.size() >= 2 && t.starts_with("/*")) return read_closed_block(lines, i, "*/", block, block_line_text);
        return std::nullopt;
    });
}

}  // namespace

// Stateless, so one instance serves every file.
const DocgenLanguageAdapter& go_adapter() {
    static const LineAdapter adapter(kLanguage, kExtensions, {true, true, true, true}, go_symbols, go_doc_blocks);
    return adapter;
}

}  // namespace zorv
