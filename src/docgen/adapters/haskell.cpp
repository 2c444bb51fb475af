// The Haskell adapter: module headers, data and newtype declarations,
// classes and type signatures found one trimmed line at a time by four
// patterns, and the "-- |" lines and "{-|" blocks above them. Literate
// sources are read like plain ones.
#include <array>

#include "builtins/numbers.hpp"
#include "docgen/adapters/comment_text.hpp"
#include "docgen/adapters/constructors.hpp"
#include "docgen/adapters/line_adapter.hpp"

namespace zorv {

namespace {

constexpr std::array<std::string_view, 2> kExtensions = {"hs", "lhs"};

// The four patterns, compiled once per process, tried in this order.
struct HaskellPatterns {
    LinePattern modules{R"(^\s*module\s+([A-Za-z0-9_.']+))", "hs module regex"};
    LinePattern data{R"(^\s*(data|newtype)\s+([A-Za-z_][A-Za-z0-9_']*))", "hs data regex"};
    LinePattern classes{R"(^\s*class\s+([A-Za-z_][A-Za-z0-9_']*))", "hs class regex"};
    LinePattern functions{R"(^\s*([a-z_][A-Za-z0-9_']*)\s*::?)", "hs function regex"};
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

// Symbols of one file; the patterns compile before the first line is read.
std::vector<DocSymbol> haskell_symbols(std::string_view source, std::string_view path) {
    patterns();
    return scan_line_symbols(source, [&](std::string_view raw, uint64_t n) -> std::optional<DocSymbol> {
        std::string_view t = trim_unicode_space(raw);
        auto found = declaration(t);
        if (!found) return std::nullopt;
        auto& [kind, name] = *found;
        return make_line_symbol("haskell", path, n, kind, name, name, std::string(t), DocVisibility::Public,
                                std::nullopt);
    });
}

// A "-- |" line is a block of its own; a "{-|" block runs to its "-}".
std::vector<DocCommentBlock> haskell_doc_blocks(std::string_view source) {
    return scan_comment_blocks(source, [](const std::vector<SourceLine>& lines, size_t i, std::string_view t,
                                          DocCommentBlock& block) -> std::optional<size_t> {
        if (t.starts_with("-- |")) {
            block.lines.emplace_back(trim_unicode_space(strip_repeated(t, "-- |")));
            block.start_line = block.end_line = i + 1;
            return i + 1;
        }
        if (t.starts_with("{-|")) return read_closed_block(lines, i, "-}", block, block_line_text);
        return std::nullopt;
    });
}

}  // namespace

// Stateless, so one instance serves every file.
const DocgenLanguageAdapter& haskell_adapter() {
    static const LineAdapter adapter("haskell", kExtensions, {true, true, true, true}, haskell_symbols,
                                     haskell_doc_blocks);
    return adapter;
}

}  // namespace zorv
