// The TypeScript adapter: classes, interfaces, type aliases, functions and
// class methods found line by line by five patterns, a running brace count
// telling which class a method line belongs to, and the "/**" comments above
// them.
#include <array>

#include "builtins/numbers.hpp"
#include "docgen/adapters/brace_count.hpp"
#include "docgen/adapters/constructors.hpp"
#include "docgen/adapters/line_adapter.hpp"
#include "docgen/adapters/jsdoc_blocks.hpp"

namespace zorv {

namespace {

constexpr std::array<std::string_view, 2> kExtensions = {"ts", "tsx"};
constexpr std::string_view kLanguage = "typescript";

// The five patterns, compiled once per process. The declaration patterns
// have an exported and a plain branch; the branch not taken has no group.
struct TsPatterns {
    LinePattern classes{R"(^\s*export\s+class\s+([A-Za-z_][A-Za-z0-9_]*)|^\s*class\s+([A-Za-z_][A-Za-z0-9_]*))",
                        "ts class regex"};
    LinePattern interfaces{
        R"(^\s*export\s+interface\s+([A-Za-z_][A-Za-z0-9_]*)|^\s*interface\s+([A-Za-z_][A-Za-z0-9_]*))",
        "ts interface regex"};
    LinePattern aliases{R"(^\s*export\s+type\s+([A-Za-z_][A-Za-z0-9_]*)|^\s*type\s+([A-Za-z_][A-Za-z0-9_]*))",
                        "ts alias regex"};
    LinePattern functions{R"(^\s*(export\s+)?function\s+([A-Za-z_][A-Za-z0-9_]*)\s*\(([^)]*)\))",
                          "ts function regex"};
    LinePattern methods{
        R"(^\s*(public\s+|private\s+|protected\s+)?(static\s+)?([A-Za-z_][A-Za-z0-9_]*)\s*\(([^)]*)\)\s*[:{])",
        "ts method regex"};
};

const TsPatterns& patterns() {
    static const TsPatterns compiled;
    return compiled;
}

// Declarations are public when the line starts with the keyword, whichever
// branch matched.
DocVisibility export_visibility(std::string_view t) {
    return t.starts_with("export") ? DocVisibility::Public : DocVisibility::Private;
}

// The name of a two-branch declaration match: the exported branch's, else the plain one's.
std::string branch_name(const re2::StringPiece& exported, const re2::StringPiece& plain) {
    if (took_part(exported)) return group_text(exported);
    return group_text(plain);
}

// A class, interface or type alias line, if `pattern` matches it.
std::optional<DocSymbol> declaration(const re2::RE2& pattern, DocSymbolKind kind, std::string_view t,
                                     std::string_view path, uint64_t n) {
    re2::StringPiece g[2];
    if (!re2::RE2::PartialMatch(re2::StringPiece(t.data(), t.size()), pattern, &g[0], &g[1])) return std::nullopt;
    std::string name = branch_name(g[0], g[1]);
    return make_line_symbol(kLanguage, path, n, kind, name, name, std::string(t), export_visibility(t),
                            std::nullopt);
}

// The symbol a line declares, if any; tries the patterns in their fixed order.
// A class is opened only when its "{" is on the declaring line.
std::optional<DocSymbol> line_symbol(std::string_view t, std::string_view raw, ClassBraceState& state,
                                     std::string_view path, uint64_t n) {
    const TsPatterns& p = patterns();
    if (auto symbol = declaration(p.classes, DocSymbolKind::Class, t, path, n)) {
        if (raw.find('{') != std::string_view::npos) {
            state.open_class(symbol->name);
        }
        return symbol;
    }
    if (auto symbol = declaration(p.interfaces, DocSymbolKind::Interface, t, path, n)) return symbol;
    if (auto symbol = declaration(p.aliases, DocSymbolKind::TypeAlias, t, path, n)) return symbol;
    re2::StringPiece input(t.data(), t.size());
    re2::StringPiece g[4];
    if (re2::RE2::PartialMatch(input, p.functions, &g[0], &g[1], &g[2])) {
        std::string name = group_text(g[1]);
        DocVisibility visibility = took_part(g[0]) ? DocVisibility::Public : DocVisibility::Private;
        return make_line_symbol(kLanguage, path, n, DocSymbolKind::Function, name, name,
                                "function(" + group_text(g[2]) + ")", visibility, std::nullopt);
    }
    if (state.class_stack.empty() || !re2::RE2::PartialMatch(input, p.methods, &g[0], &g[1], &g[2], &g[3])) {
        return std::nullopt;
    }
    std::string name = group_text(g[2]);
    const std::string& owner = state.class_stack.back().name;
    return make_line_symbol(kLanguage, path, n, DocSymbolKind::Method, name, owner + "." + name,
                            "method(" + group_text(g[3]) + ")", access_word_visibility(g[0]), owner);
}

// Symbols of one file; the patterns compile before the first line is read.
std::vector<DocSymbol> typescript_symbols(std::string_view source, std::string_view path) {
    patterns();
    return scan_class_braces(source, [&](std::string_view raw, ClassBraceState& state, uint64_t n) {
        return line_symbol(trim_unicode_space(raw), raw, state, path, n);
    });
}

}  // namespace

// Stateless, so one instance serves every file.
const DocgenLanguageAdapter& typescript_adapter() {
    static const LineAdapter adapter(kLanguage, kExtensions, {true, true, true, true}, typescript_symbols,
                                     jsdoc_blocks);
    return adapter;
}

}  // namespace zorv
