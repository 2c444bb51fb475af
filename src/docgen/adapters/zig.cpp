// The Zig adapter: functions, structs, enums and constants found line by
// line by four patterns, with no nesting kept (a function in a struct body
// has no parent), and the "///" and "//!" runs above them.
#include <array>

#include "builtins/numbers.hpp"
#include "builtins/regex_pattern.hpp"
#include "docgen/adapters/comment_text.hpp"
#include "docgen/adapters/constructors.hpp"
#include "docgen/adapters/line_adapter.hpp"

namespace zorv {

namespace {

constexpr std::array<std::string_view, 1> kExtensions = {"zig"};

// The four patterns, compiled once per process; struct and enum are tried
// before the constant pattern, which matches their lines too.
struct ZigPatterns {
    re2::RE2 functions{unicode_pattern(R"(^\s*(pub\s+)?fn\s+([A-Za-z_][A-Za-z0-9_]*)\s*\(([^)]*)\))")};
    re2::RE2 structs{unicode_pattern(R"(^\s*(pub\s+)?const\s+([A-Za-z_][A-Za-z0-9_]*)\s*=\s*struct)")};
    re2::RE2 enums{unicode_pattern(R"(^\s*(pub\s+)?const\s+([A-Za-z_][A-Za-z0-9_]*)\s*=\s*enum)")};
    re2::RE2 constants{unicode_pattern(R"(^\s*(pub\s+)?const\s+([A-Za-z_][A-Za-z0-9_]*)\s*=)")};

    ZigPatterns() {
        require_pattern(functions, "zig fn regex");
        require_pattern(structs, "zig struct regex");
        require_pattern(enums, "zig enum regex");
        require_pattern(constants, "zig const regex");
    }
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

// One run of doc lines from index `i`; returns the index after its last line.
size_t read_doc_run(const std::vector<SourceLine>& lines, size_t i, DocCommentBlock& block) {
    size_t k = i;
    for (; k < lines.size(); ++k) {
        std::string_view t = trim_unicode_space(lines[k].text);
        if (!is_doc_line(t)) break;
        block.lines.emplace_back(trim_unicode_space(strip_repeated(strip_repeated(t, "///"), "//!")));
    }
    block.start_line = i + 1;
    block.end_line = k;
    block.following_line = next_nonblank_line(lines, k);
    return k;
}

class ZigAdapter final : public DocgenLanguageAdapter {
public:
    std::string_view name() const override { return "zig"; }
    std::span<const std::string_view> extensions() const override { return kExtensions; }
    AdapterCapabilities capabilities() const override { return {true, true, false, true}; }

    Result<std::vector<DocSymbol>, std::string> extract(std::string_view source,
                                                        std::string_view path) const override {
        patterns();
        std::vector<DocSymbol> symbols;
        std::vector<SourceLine> lines = split_source_lines(source);
        for (size_t i = 0; i < lines.size(); ++i) {
            if (auto symbol = line_symbol(trim_unicode_space(lines[i].text), path, i + 1)) {
                symbols.push_back(std::move(*symbol));
            }
        }
        return symbols;
    }

    Result<std::vector<DocCommentBlock>, std::string> attach_docs(std::string_view source,
                                                                  std::string_view) const override {
        std::vector<DocCommentBlock> blocks;
        std::vector<SourceLine> lines = split_source_lines(source);
        size_t i = 0;
        while (i < lines.size()) {
            if (!is_doc_line(trim_unicode_space(lines[i].text))) {
                ++i;
                continue;
            }
            DocCommentBlock block;
            i = read_doc_run(lines, i, block);
            blocks.push_back(std::move(block));
        }
        return blocks;
    }
};

}  // namespace

// Stateless, so one instance serves every file.
const DocgenLanguageAdapter& zig_adapter() {
    static const ZigAdapter adapter;
    return adapter;
}

}  // namespace zorv
