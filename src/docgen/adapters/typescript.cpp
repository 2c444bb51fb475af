// The TypeScript adapter: classes, interfaces, type aliases, functions and
// class methods found line by line by five patterns, a running brace count
// telling which class a method line belongs to, and the "/**" comments above
// them.
#include <re2/re2.h>

#include <array>

#include "builtins/numbers.hpp"
#include "builtins/regex_pattern.hpp"
#include "docgen/adapters/brace_count.hpp"
#include "docgen/adapters/constructors.hpp"
#include "docgen/adapters/line_adapter.hpp"
#include "docgen/adapters/jsdoc_blocks.hpp"
#include "support/source_lines.hpp"

namespace zorv {

namespace {

constexpr std::array<std::string_view, 2> kExtensions = {"ts", "tsx"};
constexpr std::string_view kLanguage = "typescript";

// The five patterns, compiled once per process. The declaration patterns
// have an exported and a plain branch; the branch not taken has no group.
struct TsPatterns {
    re2::RE2 classes{unicode_pattern(
        R"(^\s*export\s+class\s+([A-Za-z_][A-Za-z0-9_]*)|^\s*class\s+([A-Za-z_][A-Za-z0-9_]*))")};
    re2::RE2 interfaces{unicode_pattern(
        R"(^\s*export\s+interface\s+([A-Za-z_][A-Za-z0-9_]*)|^\s*interface\s+([A-Za-z_][A-Za-z0-9_]*))")};
    re2::RE2 aliases{unicode_pattern(
        R"(^\s*export\s+type\s+([A-Za-z_][A-Za-z0-9_]*)|^\s*type\s+([A-Za-z_][A-Za-z0-9_]*))")};
    re2::RE2 functions{unicode_pattern(R"(^\s*(export\s+)?function\s+([A-Za-z_][A-Za-z0-9_]*)\s*\(([^)]*)\))")};
    re2::RE2 methods{unicode_pattern(
        R"(^\s*(public\s+|private\s+|protected\s+)?(static\s+)?([A-Za-z_][A-Za-z0-9_]*)\s*\(([^)]*)\)\s*[:{])")};

    TsPatterns() {
        require_pattern(classes, "ts class regex");
        require_pattern(interfaces, "ts interface regex");
        require_pattern(aliases, "ts alias regex");
        require_pattern(functions, "ts function regex");
        require_pattern(methods, "ts method regex");
    }
};

const TsPatterns& patterns() {
    static const TsPatterns compiled;
    return compiled;
}

// A class whose body is open: its name and the depth inside the body.
struct OpenClass {
    std::string name;
    int32_t depth = 0;
};

struct ScanState {
    int32_t brace_depth = 0;
    std::vector<OpenClass> class_stack;
};

// Declarations are public when the line starts with the keyword, whichever
// branch matched.
DocVisibility export_visibility(std::string_view t) {
    return t.starts_with("export") ? DocVisibility::Public : DocVisibility::Private;
}

// The access word of a method; none means public.
DocVisibility access_visibility(const re2::StringPiece& group) {
    if (!took_part(group)) return DocVisibility::Public;
    std::string_view word = trim_unicode_space(std::string_view(group.data(), group.size()));
    if (word == "protected") return DocVisibility::Protected;
    if (word == "private") return DocVisibility::Private;
    return DocVisibility::Public;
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
std::optional<DocSymbol> line_symbol(std::string_view t, std::string_view raw, ScanState& state,
                                     std::string_view path, uint64_t n) {
    const TsPatterns& p = patterns();
    if (auto symbol = declaration(p.classes, DocSymbolKind::Class, t, path, n)) {
        if (raw.find('{') != std::string_view::npos) {
            state.class_stack.push_back(OpenClass{symbol->name, state.brace_depth + 1});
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
                               "method(" + group_text(g[3]) + ")", access_visibility(g[0]), owner);
}

class TypeScriptAdapter final : public DocgenLanguageAdapter {
public:
    std::string_view name() const override { return kLanguage; }
    std::span<const std::string_view> extensions() const override { return kExtensions; }
    AdapterCapabilities capabilities() const override { return {true, true, true, true}; }

    // One pass: a class closes at the start of the first line whose count
    // fell below its body's depth.
    Result<std::vector<DocSymbol>, std::string> extract(std::string_view source,
                                                        std::string_view path) const override {
        patterns();
        std::vector<DocSymbol> symbols;
        ScanState state;
        std::vector<SourceLine> lines = split_source_lines(source);
        for (size_t i = 0; i < lines.size(); ++i) {
            std::string_view raw = lines[i].text;
            while (!state.class_stack.empty() && state.brace_depth < state.class_stack.back().depth) {
                state.class_stack.pop_back();
            }
            if (auto symbol = line_symbol(trim_unicode_space(raw), raw, state, path, i + 1)) {
                symbols.push_back(std::move(*symbol));
            }
            state.brace_depth += brace_delta(raw);
        }
        return symbols;
    }

    Result<std::vector<DocCommentBlock>, std::string> attach_docs(std::string_view source,
                                                                  std::string_view) const override {
        return jsdoc_blocks(source);
    }
};

}  // namespace

// Stateless, so one instance serves every file.
const DocgenLanguageAdapter& typescript_adapter() {
    static const TypeScriptAdapter adapter;
    return adapter;
}

}  // namespace zorv
