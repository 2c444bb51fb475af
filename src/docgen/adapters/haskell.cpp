// The Haskell adapter: module headers, data and newtype declarations,
// classes and type signatures found one trimmed line at a time by four
// patterns, and the "-- |" lines and "{-|" blocks above them. Literate
// sources are read like plain ones.
#include <array>

#include "builtins/numbers.hpp"
#include "builtins/regex_pattern.hpp"
#include "docgen/adapters/comment_text.hpp"
#include "docgen/adapters/constructors.hpp"
#include "docgen/adapters/line_adapter.hpp"

namespace zorv {

namespace {

constexpr std::array<std::string_view, 2> kExtensions = {"hs", "lhs"};

// The four patterns, compiled once per process, tried in this order.
struct HaskellPatterns {
    re2::RE2 modules{unicode_pattern(R"(^\s*module\s+([A-Za-z0-9_.']+))")};
    re2::RE2 data{unicode_pattern(R"(^\s*(data|newtype)\s+([A-Za-z_][A-Za-z0-9_']*))")};
    re2::RE2 classes{unicode_pattern(R"(^\s*class\s+([A-Za-z_][A-Za-z0-9_']*))")};
    re2::RE2 functions{unicode_pattern(R"(^\s*([a-z_][A-Za-z0-9_']*)\s*::?)")};

    HaskellPatterns() {
        require_pattern(modules, "hs module regex");
        require_pattern(data, "hs data regex");
        require_pattern(classes, "hs class regex");
        require_pattern(functions, "hs function regex");
    }
};

// First use compiles; every later call shares the result.
const HaskellPatterns& patterns() {
    static const HaskellPatterns compiled;
    return compiled;
}

// The kind and name a trimmed line declares, if any.
std::optional<std::pair<DocSymbolKind, std::string>> declaration(std::string_view trimmed) {
    const HaskellPatterns& p = patterns();
    re2::StringPiece input(trimmed.data(), trimmed.size());
    re2::StringPiece g[2];
    if (re2::RE2::PartialMatch(input, p.modules, &g[0])) return std::pair{DocSymbolKind::Module, group_text(g[0])};
    if (re2::RE2::PartialMatch(input, p.data, &g[0], &g[1])) return std::pair{DocSymbolKind::Struct, group_text(g[1])};
    if (re2::RE2::PartialMatch(input, p.classes, &g[0])) return std::pair{DocSymbolKind::Trait, group_text(g[0])};
    if (re2::RE2::PartialMatch(input, p.functions, &g[0])) {
        return std::pair{DocSymbolKind::Function, group_text(g[0])};
    }
    return std::nullopt;
}

// The text one line of a "{-|" block contributes; empty when it gives none.
std::string_view block_line_text(std::string_view trimmed) {
    std::string_view rest = strip_repeated_suffix(strip_repeated(trimmed, "{-|"), "-}");
    return trim_unicode_space(strip_leading_char(rest, '*'));
}

// A "{-|" block from index `i`; returns the index to scan on from. One that
// never closes takes every remaining line and ends on its opening line.
size_t read_block_comment(const std::vector<SourceLine>& lines, size_t i, DocCommentBlock& block) {
    block.start_line = i + 1;
    block.end_line = i + 1;
    for (size_t j = i; j < lines.size(); ++j) {
        std::string_view u = trim_unicode_space(lines[j].text);
        std::string_view text = block_line_text(u);
        if (!text.empty()) block.lines.emplace_back(text);
        if (u.find("-}") != std::string_view::npos) {
            block.end_line = j + 1;
            return j + 1;
        }
    }
    return lines.size();
}

class HaskellAdapter final : public DocgenLanguageAdapter {
public:
    std::string_view name() const override { return "haskell"; }
    std::span<const std::string_view> extensions() const override { return kExtensions; }
    AdapterCapabilities capabilities() const override { return {true, true, true, true}; }

    Result<std::vector<DocSymbol>, std::string> extract(std::string_view source,
                                                        std::string_view path) const override {
        patterns();
        std::vector<DocSymbol> symbols;
        std::vector<SourceLine> lines = split_source_lines(source);
        for (size_t i = 0; i < lines.size(); ++i) {
            std::string_view t = trim_unicode_space(lines[i].text);
            auto found = declaration(t);
            if (!found) continue;
            auto& [kind, name] = *found;
            symbols.push_back(
                make_line_symbol("haskell", path, i + 1, kind, name, name, std::string(t), DocVisibility::Public,
                                 std::nullopt));
        }
        return symbols;
    }

    Result<std::vector<DocCommentBlock>, std::string> attach_docs(std::string_view source,
                                                                  std::string_view) const override {
        std::vector<DocCommentBlock> blocks;
        std::vector<SourceLine> lines = split_source_lines(source);
        size_t i = 0;
        while (i < lines.size()) {
            std::string_view t = trim_unicode_space(lines[i].text);
            DocCommentBlock block;
            if (t.starts_with("-- |")) {
                block.lines.emplace_back(trim_unicode_space(strip_repeated(t, "-- |")));
                block.start_line = block.end_line = i + 1;
                ++i;
            } else if (t.starts_with("{-|")) {
                i = read_block_comment(lines, i, block);
            } else {
                ++i;
                continue;
            }
            block.following_line = next_nonblank_line(lines, block.end_line);
            blocks.push_back(std::move(block));
        }
        return blocks;
    }
};

}  // namespace

// Stateless, so one instance serves every file.
const DocgenLanguageAdapter& haskell_adapter() {
    static const HaskellAdapter adapter;
    return adapter;
}

}  // namespace zorv
