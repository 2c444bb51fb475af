// The PHP adapter: classes, functions, methods and class constants found
// line by line by three patterns, a running brace count telling which class
// body a line belongs to, and the "/**" comments above them.
#include <array>

#include "builtins/numbers.hpp"
#include "docgen/adapters/brace_count.hpp"
#include "docgen/adapters/constructors.hpp"
#include "docgen/adapters/line_adapter.hpp"
#include "docgen/adapters/jsdoc_blocks.hpp"

namespace zorv {

namespace {

constexpr std::array<std::string_view, 1> kExtensions = {"php"};
constexpr std::string_view kLanguage = "php";

// The three patterns, compiled once per process.
struct PhpPatterns {
    LinePattern classes{R"(^\s*(abstract\s+|final\s+)?class\s+([A-Za-z_][A-Za-z0-9_]*))", "valid php class regex"};
    LinePattern functions{
        R"(^\s*(public\s+|private\s+|protected\s+)?(static\s+)?function\s+([A-Za-z_][A-Za-z0-9_]*)\s*\(([^)]*)\))",
        "valid php function regex"};
    LinePattern constants{R"(^\s*(public\s+|private\s+|protected\s+)?const\s+([A-Za-z_][A-Za-z0-9_]*))",
                          "valid php const regex"};
};

const PhpPatterns& patterns() {
    static const PhpPatterns compiled;
    return compiled;
}

std::optional<std::string> open_class_name(const ClassBraceState& state) {
    if (state.class_stack.empty()) return std::nullopt;
    return state.class_stack.back().name;
}

// The symbol a line declares, if any; tries the patterns in their fixed order.
// A class is opened only when its "{" is on the declaring line; constants stay
// public and unqualified whatever word stands before "const".
std::optional<DocSymbol> line_symbol(std::string_view t, std::string_view raw, ClassBraceState& state,
                                     std::string_view path, uint64_t n) {
    const PhpPatterns& p = patterns();
    re2::StringPiece input(t.data(), t.size());
    re2::StringPiece g[4];
    if (re2::RE2::PartialMatch(input, p.classes, &g[0], &g[1])) {
        std::string name = group_text(g[1]);
        if (raw.find('{') != std::string_view::npos) {
            state.open_class(name);
        }
        return make_line_symbol(kLanguage, path, n, DocSymbolKind::Class, name, name, std::string(t),
                                DocVisibility::Public, std::nullopt);
    }
    if (re2::RE2::PartialMatch(input, p.functions, &g[0], &g[1], &g[2], &g[3])) {
        std::string name = group_text(g[2]);
        std::string signature = "function(" + group_text(g[3]) + ")";
        std::optional<std::string> parent = open_class_name(state);
        DocSymbolKind kind = parent ? DocSymbolKind::Method : DocSymbolKind::Function;
        std::string qualified = parent ? *parent + "::" + name : name;
        return make_line_symbol(kLanguage, path, n, kind, name, std::move(qualified), std::move(signature),
                                access_word_visibility(g[0]), std::move(parent));
    }
    if (re2::RE2::PartialMatch(input, p.constants, &g[0], &g[1])) {
        std::string name = group_text(g[1]);
        return make_line_symbol(kLanguage, path, n, DocSymbolKind::Constant, name, name, std::string(t),
                                DocVisibility::Public, open_class_name(state));
    }
    return std::nullopt;
}

// Symbols of one file; the patterns compile before the first line is read.
std::vector<DocSymbol> php_symbols(std::string_view source, std::string_view path) {
    patterns();
    return scan_class_braces(source, [&](std::string_view raw, ClassBraceState& state, uint64_t n) {
        return line_symbol(trim_unicode_space(raw), raw, state, path, n);
    });
}

}  // namespace

// Stateless, so one instance serves every file.
const DocgenLanguageAdapter& php_adapter() {
    static const LineAdapter adapter(kLanguage, kExtensions, {true, true, true, true}, php_symbols, jsdoc_blocks);
    return adapter;
}

}  // namespace zorv
