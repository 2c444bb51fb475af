// The PHP adapter: classes, functions, methods and class constants found
// line by line by three patterns, a running brace count telling which class
// body a line belongs to, and the "/**" comments above them.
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

constexpr std::array<std::string_view, 1> kExtensions = {"php"};
constexpr std::string_view kLanguage = "php";

// The three patterns, compiled once per process.
struct PhpPatterns {
    re2::RE2 classes{unicode_pattern(R"(^\s*(abstract\s+|final\s+)?class\s+([A-Za-z_][A-Za-z0-9_]*))")};
    re2::RE2 functions{unicode_pattern(
        R"(^\s*(public\s+|private\s+|protected\s+)?(static\s+)?function\s+([A-Za-z_][A-Za-z0-9_]*)\s*\(([^)]*)\))")};
    re2::RE2 constants{unicode_pattern(R"(^\s*(public\s+|private\s+|protected\s+)?const\s+([A-Za-z_][A-Za-z0-9_]*))")};

    PhpPatterns() {
        require_pattern(classes, "valid php class regex");
        require_pattern(functions, "valid php function regex");
        require_pattern(constants, "valid php const regex");
    }
};

const PhpPatterns& patterns() {
    static const PhpPatterns compiled;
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

// The visibility word of a function; none means public.
DocVisibility access_visibility(const re2::StringPiece& group) {
    if (!took_part(group)) return DocVisibility::Public;
    std::string_view word = trim_unicode_space(std::string_view(group.data(), group.size()));
    if (word == "protected") return DocVisibility::Protected;
    if (word == "private") return DocVisibility::Private;
    return DocVisibility::Public;
}

std::optional<std::string> open_class_name(const ScanState& state) {
    if (state.class_stack.empty()) return std::nullopt;
    return state.class_stack.back().name;
}

// The symbol a line declares, if any; tries the patterns in their fixed order.
// A class is opened only when its "{" is on the declaring line; constants stay
// public and unqualified whatever word stands before "const".
std::optional<DocSymbol> line_symbol(std::string_view t, std::string_view raw, ScanState& state,
                                     std::string_view path, uint64_t n) {
    const PhpPatterns& p = patterns();
    re2::StringPiece input(t.data(), t.size());
    re2::StringPiece g[4];
    if (re2::RE2::PartialMatch(input, p.classes, &g[0], &g[1])) {
        std::string name = group_text(g[1]);
        if (raw.find('{') != std::string_view::npos) {
            state.class_stack.push_back(OpenClass{name, state.brace_depth + 1});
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
                                   access_visibility(g[0]), std::move(parent));
    }
    if (re2::RE2::PartialMatch(input, p.constants, &g[0], &g[1])) {
        std::string name = group_text(g[1]);
        return make_line_symbol(kLanguage, path, n, DocSymbolKind::Constant, name, name, std::string(t),
                                   DocVisibility::Public, open_class_name(state));
    }
    return std::nullopt;
}

class PhpAdapter final : public DocgenLanguageAdapter {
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
const DocgenLanguageAdapter& php_adapter() {
    static const PhpAdapter adapter;
    return adapter;
}

}  // namespace zorv
