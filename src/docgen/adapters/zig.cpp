// The Zig adapter: functions, structs, enums and constants found line by
// line by four patterns, with no nesting kept (a function in a struct body
// has no parent), and the "///" and "//!" runs above them.
#include <array>

#include "builtins/numbers.hpp"
#include "docgen/adapters/comment_text.hpp"
#include "docgen/adapters/constructors.hpp"
#include "docgen/adapters/line_adapter.hpp"

namespace zorv {

namespace {

constexpr std::array<std::string_view, 1> kExtensions = {"zig"};

// The four patterns, compiled once per process; struct and enum are tried
// before the constant pattern, which matches their lines too.
struct ZigPatterns {
    LinePattern functions{R"(^\s*(pub\s+)?fn\s+([A-Za-z_][A-Za-z0-9_]*)\s*\(([^)]*)\))", "zig fn regex"};
    LinePattern structs{R"(^\s*(pub\s+)?const\s+([A-Za-z_][A-Za-z0-9_]*)\s*=\s*struct)", "zig struct regex"};
    LinePattern enums{R"(^\s*(pub\s+)?const\s+([A-Za-z_][A-Za-z0-9_]*)\s*=\s*enum)", "zig enum regex"};
    LinePattern constants{R"(^\s*(pub\s+)?const\s+([A-Za-z_][A-Za-z0-9_]*)\s*=)", "zig const regex"};
};

// First use compiles; every later call shares the result.
const ZigPatterns& patterns() {
    static const ZigPatterns compiled;
    return compiled;
}

// Only a leading "pub" makes a declaration public.
DocVisibility visibility_of(const re2::StringPiece& pub) {
    return took_part(pub) ? DocVisibility::Public : DocVisibility::Private;
}

// A declaration whose signature is the whole trimmed line.
DocSymbol whole_line_symbol(std::string_view trimmed, std::string_view path, uint64_t line, DocSymbolKind kind,
                            const re2::StringPiece* g) {
    std::string name = group_text(g[1]);
    return make_line_symbol("zig", path, line, kind, name, name, std::string(trimmed), visibility_of(g[0]),
                            std::nullopt);
}

// The symbol a trimmed line declares, if any; the first pattern that fits decides.
std::optional<DocSymbol> line_symbol(std::string_view trimmed, std::string_view path, uint64_t line) {
    const ZigPatterns& p = patterns();
    re2::StringPiece input(trimmed.data(), trimmed.size());
    re2::StringPiece g[3];
    if (re2::RE2::PartialMatch(input, p.functions, &g[0], &g[1], &g[2])) {
        std::string name = group_text(g[1]);
        return make_line_symbol("zig", path, line, DocSymbolKind::Function, name, name, "fn(" + group_text(g[2]) + ")",
                                visibility_of(g[0]), std::nullopt);
    }
    if (re2::RE2::PartialMatch(input, p.structs, &g[0], &g[1])) {
        return whole_line_symbol(trimmed, path, line, DocSymbolKind::Struct, g);
    }
    if (re2::RE2::PartialMatch(input, p.enums, &g[0], &g[1])) {
        return whole_line_symbol(trimmed, path, line, DocSymbolKind::Enum, g);
    }
    if (re2::RE2::PartialMatch(input, p.constants, &g[0], &g[1])) {
        return whole_line_symbol(trimmed, path, line, DocSymbolKind::Constant, g);
    }
    return std::nullopt;
}

// Doc and container-doc lines may mix in one run.
bool is_doc_line(std::string_view trimmed) {
    return trimmed.starts_with("///") || trimmed.starts_with("//!");
}

// Symbols of one file; the patterns compile before the first line is read.
std::vector<DocSymbol> zig_symbols(std::string_view source, std::string_view path) {
    patterns();
    return scan_line_symbols(source, [&](std::string_view raw, uint64_t n) {
        return line_symbol(trim_unicode_space(raw), path, n);
    });
}

// Runs of doc lines; each line loses its "///" or "//!" markers.
std::vector<DocCommentBlock> zig_doc_blocks(std::string_view source) {
    return scan_comment_blocks(source, [](const std::vector<SourceLine>& lines, size_t i, std::string_view t,
                                          DocCommentBlock& block) -> std::optional<size_t> {
        if (!is_doc_line(t)) return std::nullopt;
        return read_comment_run(lines, i, block, is_doc_line, [](std::string_view u) {
            return trim_unicode_space(strip_repeated(strip_repeated(u, "///"), "//!"));
        });
    });
}

}  // namespace

// Stateless, so one instance serves every file.
const DocgenLanguageAdapter& zig_adapter() {
    static const LineAdapter adapter("zig", kExtensions, {true, true, false, true}, zig_symbols, zig_doc_blocks);
    return adapter;
}

}  // namespace zorv
