// The JavaScript adapter: classes, functions and class methods found line by
// line by three patterns, a running brace count telling which class a method
// line belongs to, and the "/**" comments above them.
#include <array>

#include "builtins/numbers.hpp"
#include "docgen/adapters/brace_count.hpp"
#include "docgen/adapters/constructors.hpp"
#include "docgen/adapters/line_adapter.hpp"
#include "docgen/adapters/jsdoc_blocks.hpp"

namespace zorv {

namespace {

constexpr std::array<std::string_view, 4> kExtensions = {"js", "jsx", "mjs", "cjs"};
constexpr std::string_view kLanguage = "javascript";

// The three patterns, compiled once per process.
struct JsPatterns {
    LinePattern classes{R"(^\s*(export\s+)?class\s+([A-Za-z_][A-Za-z0-9_]*))", "js class regex"};
    LinePattern functions{R"(^\s*(export\s+)?function\s+([A-Za-z_][A-Za-z0-9_]*)\s*\(([^)]*)\))",
                          "js function regex"};
    LinePattern methods{R"(^\s*([A-Za-z_][A-Za-z0-9_]*)\s*\(([^)]*)\)\s*\{)", "js method regex"};
};

const JsPatterns& patterns() {
    static const JsPatterns compiled;
    return compiled;
}

DocVisibility exported(const re2::StringPiece& group) {
    return took_part(group) ? DocVisibility::Public : DocVisibility::Private;
}

// Control-flow heads look like method lines; these four are not methods.
bool is_control_keyword(std::string_view name) {
    return name == "if" || name == "for" || name == "while" || name == "switch";
}

// The symbol a line declares, if any; tries the patterns in their fixed order.
std::optional<DocSymbol> line_symbol(std::string_view t, ClassBraceState& state, std::string_view path, uint64_t n) {
    const JsPatterns& p = patterns();
    re2::StringPiece input(t.data(), t.size());
    re2::StringPiece g[3];
    if (re2::RE2::PartialMatch(input, p.classes, &g[0], &g[1])) {
        std::string name = group_text(g[1]);
        state.open_class(name);
        return make_line_symbol(kLanguage, path, n, DocSymbolKind::Class, name, name, std::string(t),
                                exported(g[0]), std::nullopt);
    }
    if (re2::RE2::PartialMatch(input, p.functions, &g[0], &g[1], &g[2])) {
        std::string name = group_text(g[1]);
        return make_line_symbol(kLanguage, path, n, DocSymbolKind::Function, name, name,
                                "function(" + group_text(g[2]) + ")", exported(g[0]), std::nullopt);
    }
    if (state.class_stack.empty() || !re2::RE2::PartialMatch(input, p.methods, &g[0], &g[1])) return std::nullopt;
    std::string name = group_text(g[0]);
    if (is_control_keyword(name)) return std::nullopt;
    const std::string& owner = state.class_stack.back().name;
    return make_line_symbol(kLanguage, path, n, DocSymbolKind::Method, name, owner + "." + name,
                            "method(" + group_text(g[1]) + ")", DocVisibility::Public, owner);
}

// Symbols of one file; the patterns compile before the first line is read.
std::vector<DocSymbol> javascript_symbols(std::string_view source, std::string_view path) {
    patterns();
    return scan_class_braces(source, [&](std::string_view raw, ClassBraceState& state, uint64_t n) {
        return line_symbol(trim_unicode_space(raw), state, path, n);
    });
}

}  // namespace

// Stateless, so one instance serves every file.
const DocgenLanguageAdapter& javascript_adapter() {
    static const LineAdapter adapter(kLanguage, kExtensions, {true, false, true, true}, javascript_symbols,
                                     jsdoc_blocks);
    return adapter;
}

}  // namespace zorv
