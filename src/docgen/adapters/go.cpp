// The Go adapter: struct and interface types, functions and methods found
// line by line by three patterns, each symbol from its own line (a method's
// parent is the receiver written there), and the "//" runs and "/*" blocks
// above them.
#include <re2/re2.h>

#include <array>

#include "builtins/numbers.hpp"
#include "builtins/regex_pattern.hpp"
#include "docgen/adapters/comment_text.hpp"
#include "docgen/adapters/constructors.hpp"
#include "docgen/adapters/line_adapter.hpp"
#include "support/source_lines.hpp"

namespace zorv {

namespace {

constexpr std::array<std::string_view, 1> kExtensions = {"go"};
constexpr std::string_view kLanguage = "go";

// The three patterns, compiled once per process.
struct GoPatterns {
    re2::RE2 types{unicode_pattern(R"(^\s*type\s+([A-Za-z_][A-Za-z0-9_]*)\s+(struct|interface))")};
    re2::RE2 methods{
        unicode_pattern(R"(^\s*func\s*\(([^)]*)\)\s*([A-Za-z_][A-Za-z0-9_]*)\s*\(([^)]*)\))")};
    re2::RE2 functions{unicode_pattern(R"(^\s*func\s+([A-Za-z_][A-Za-z0-9_]*)\s*\(([^)]*)\))")};

    GoPatterns() {
        require_pattern(types, "go type regex");
        require_pattern(methods, "go method regex");
        require_pattern(functions, "go func regex");
    }
};

const GoPatterns& patterns() {
    static const GoPatterns compiled;
    return compiled;
}

// Go exports a name by its capital first letter.
DocVisibility exported_name(std::string_view name) {
    return !name.empty() && name.front() >= 'A' && name.front() <= 'Z' ? DocVisibility::Public
                                                                       : DocVisibility::Private;
}

// The symbol a line declares, if any; tries the patterns in their fixed order.
std::optional<DocSymbol> line_symbol(std::string_view t, std::string_view path, uint64_t n) {
    const GoPatterns& p = patterns();
    re2::StringPiece input(t.data(), t.size());
    re2::StringPiece g[3];
    if (re2::RE2::PartialMatch(input, p.types, &g[0], &g[1])) {
        std::string name = group_text(g[0]);
        DocSymbolKind kind = group_text(g[1]) == "interface" ? DocSymbolKind::Interface : DocSymbolKind::Struct;
        DocVisibility visibility = exported_name(name);
        return make_line_symbol(kLanguage, path, n, kind, name, name, std::string(t), visibility, std::nullopt);
    }
    if (re2::RE2::PartialMatch(input, p.methods, &g[0], &g[1], &g[2])) {
        std::string receiver = group_text(g[0]);
        std::string name = group_text(g[1]);
        return make_line_symbol(kLanguage, path, n, DocSymbolKind::Method, name, receiver + "::" + name,
                                   "method(" + group_text(g[2]) + ")", DocVisibility::Public, receiver);
    }
    if (re2::RE2::PartialMatch(input, p.functions, &g[0], &g[1])) {
        std::string name = group_text(g[0]);
        std::string signature = "func " + name + "(" + group_text(g[1]) + ")";
        DocVisibility visibility = exported_name(name);
        return make_line_symbol(kLanguage, path, n, DocSymbolKind::Function, name, name, std::move(signature),
                                   visibility, std::nullopt);
    }
    return std::nullopt;
}

// A run of "//" lines from index `i`; empty comment lines stay as empty
// entries. Returns the index of the first line after the run.
size_t read_line_run(const std::vector<SourceLine>& lines, size_t i, DocCommentBlock& block) {
    size_t k = i;
    for (; k < lines.size(); ++k) {
        std::string_view t = trim_unicode_space(lines[k].text);
        if (!t.starts_with("//")) break;
        block.lines.emplace_back(trim_unicode_space(strip_repeated(t, "//")));
    }
    block.start_line = i + 1;
    block.end_line = k;
    return k;
}

// A "/*" block from index `i`: both delimiters and the leading stars go.
// Never closed, it takes every later line and records its opening line as
// its end. Returns the index the scan resumes at.
size_t read_block_comment(const std::vector<SourceLine>& lines, size_t i, DocCommentBlock& block) {
    block.start_line = i + 1;
    for (size_t k = i; k < lines.size(); ++k) {
        std::string_view t = trim_unicode_space(lines[k].text);
        std::string_view rest = strip_repeated_suffix(strip_repeated(t, "/*"), "*/");
        rest = trim_unicode_space(strip_leading_char(rest, '*'));
        if (!rest.empty()) block.lines.emplace_back(rest);
        if (t.find("*/") != std::string_view::npos) {
            block.end_line = k + 1;
            return k + 1;
        }
    }
    block.end_line = block.start_line;
    return lines.size();
}

// Every "//" run and "/*" block in the order they open.
std::vector<DocCommentBlock> go_doc_blocks(std::string_view source) {
    std::vector<SourceLine> lines = split_source_lines(source);
    std::vector<DocCommentBlock> blocks;
    size_t i = 0;
    while (i < lines.size()) {
        std::string_view t = trim_unicode_space(lines[i].text);
        DocCommentBlock block;
        if (t.size() >= 2 && t.starts_with("//")) {
            i = read_line_run(lines, i, block);
        } else if (t.size() >= 2 && t.starts_with("/*")) {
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

class GoAdapter final : public DocgenLanguageAdapter {
public:
    std::string_view name() const override { return kLanguage; }
    std::span<const std::string_view> extensions() const override { return kExtensions; }
    AdapterCapabilities capabilities() const override { return {true, true, true, true}; }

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
        return go_doc_blocks(source);
    }
};

}  // namespace

// Stateless, so one instance serves every file.
const DocgenLanguageAdapter& go_adapter() {
    static const GoAdapter adapter;
    return adapter;
}

}  // namespace zorv
