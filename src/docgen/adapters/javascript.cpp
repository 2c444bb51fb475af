// The JavaScript adapter: classes, functions and class methods found line by
// line by three patterns, a running brace count telling which class a method
// line belongs to, and the "/**" comments above them.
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

constexpr std::array<std::string_view, 4> kExtensions = {"js", "jsx", "mjs", "cjs"};
constexpr std::string_view kLanguage = "javascript";

// The three patterns, compiled once per process.
struct JsPatterns {
    re2::RE2 classes{unicode_pattern(R"(^\s*(export\s+)?class\s+([A-Za-z_][A-Za-z0-9_]*))")};
    re2::RE2 functions{unicode_pattern(R"(^\s*(export\s+)?function\s+([A-Za-z_][A-Za-z0-9_]*)\s*\(([^)]*)\))")};
    re2::RE2 methods{unicode_pattern(R"(^\s*([A-Za-z_][A-Za-z0-9_]*)\s*\(([^)]*)\)\s*\{)")};

    JsPatterns() {
        require_pattern(classes, "js class regex");
        require_pattern(functions, "js function regex");
        require_pattern(methods, "js method regex");
    }
};

const JsPatterns& patterns() {
    static const JsPatterns compiled;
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

DocVisibility exported(const re2::StringPiece& group) {
    return took_part(group) ? DocVisibility::Public : DocVisibility::Private;
}

// Control-flow heads look like method lines; these four are not methods.
bool is_control_keyword(std::string_view name) {
    return name == "if" || name == "for" || name == "while" || name == "switch";
}

// The symbol a line declares, if any; tries the patterns in their fixed order.
std::optional<DocSymbol> line_symbol(std::string_view t, ScanState& state, std::string_view path, uint64_t n) {
    const JsPatterns& p = patterns();
    re2::StringPiece input(t.data(), t.size());
    re2::StringPiece g[3];
    if (re2::RE2::PartialMatch(input, p.classes, &g[0], &g[1])) {
        std::string name = group_text(g[1]);
        state.class_stack.push_back(OpenClass{name, state.brace_depth + 1});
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

class JavaScriptAdapter final : public DocgenLanguageAdapter {
public:
    std::string_view name() const override { return kLanguage; }
    std::span<const std::string_view> extensions() const override { return kExtensions; }
    AdapterCapabilities capabilities() const override { return {true, false, true, true}; }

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
            if (auto symbol = line_symbol(trim_unicode_space(raw), state, path, i + 1)) {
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
const DocgenLanguageAdapter& javascript_adapter() {
    static const JavaScriptAdapter adapter;
    return adapter;
}

}  // namespace zorv
