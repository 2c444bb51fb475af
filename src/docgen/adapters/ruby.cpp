// The Ruby adapter: modules, classes and methods found line by line by
// three patterns, a stack of enclosing names that a bare "end" pops (every
// "end" counts, so inner blocks lose the nesting), and the "#" runs and
// "=begin" blocks above them.
#include <array>

#include "builtins/numbers.hpp"
#include "builtins/regex_pattern.hpp"
#include "docgen/adapters/comment_text.hpp"
#include "docgen/adapters/constructors.hpp"
#include "docgen/adapters/line_adapter.hpp"

namespace zorv {

namespace {

constexpr std::array<std::string_view, 1> kExtensions = {"rb"};

// The three patterns, compiled once per process.
struct RubyPatterns {
    re2::RE2 modules{unicode_pattern(R"(^\s*module\s+([A-Za-z_][A-Za-z0-9_:]*))")};
    re2::RE2 classes{unicode_pattern(R"(^\s*class\s+([A-Za-z_][A-Za-z0-9_:]*))")};
    re2::RE2 defs{unicode_pattern(R"(^\s*def\s+([A-Za-z_][A-Za-z0-9_!?=]*)\s*(\(([^)]*)\))?)")};

    RubyPatterns() {
        require_pattern(modules, "ruby module regex");
        require_pattern(classes, "ruby class regex");
        require_pattern(defs, "ruby def regex");
    }
};

// First use compiles; every later call shares the result.
const RubyPatterns& patterns() {
    static const RubyPatterns compiled;
    return compiled;
}

// The innermost open name is the parent; none at the top level.
std::optional<std::string> top_of(const std::vector<std::string>& stack) {
    if (stack.empty()) return std::nullopt;
    return stack.back();
}

// A module or class line: the name is pushed after the symbol takes its parent.
DocSymbol namespace_symbol(std::string_view trimmed, std::string name, DocSymbolKind kind,
                           std::vector<std::string>& stack, std::string_view path, uint64_t line) {
    DocSymbol symbol = make_line_symbol("ruby", path, line, kind, name, name, std::string(trimmed),
                                        DocVisibility::Public, top_of(stack));
    stack.push_back(std::move(name));
    return symbol;
}

// The symbol a trimmed line declares, if any; a bare "end" pops the stack.
std::optional<DocSymbol> line_symbol(std::string_view trimmed, std::vector<std::string>& stack,
                                     std::string_view path, uint64_t line) {
    const RubyPatterns& p = patterns();
    re2::StringPiece input(trimmed.data(), trimmed.size());
    re2::StringPiece g[3];
    if (re2::RE2::PartialMatch(input, p.modules, &g[0])) {
        return namespace_symbol(trimmed, group_text(g[0]), DocSymbolKind::Module, stack, path, line);
    }
    if (re2::RE2::PartialMatch(input, p.classes, &g[0])) {
        return namespace_symbol(trimmed, group_text(g[0]), DocSymbolKind::Class, stack, path, line);
    }
    if (re2::RE2::PartialMatch(input, p.defs, &g[0], &g[1], &g[2])) {
        std::string name = group_text(g[0]);
        std::string signature = "def(" + group_text(g[2]) + ")";
        if (stack.empty()) {
            return make_line_symbol("ruby", path, line, DocSymbolKind::Function, name, name, std::move(signature),
                                    DocVisibility::Public, std::nullopt);
        }
        return make_line_symbol("ruby", path, line, DocSymbolKind::Method, name, stack.back() + "#" + name,
                                std::move(signature), DocVisibility::Public, stack.back());
    }
    if (trimmed == "end" && !stack.empty()) stack.pop_back();
    return std::nullopt;
}

// A "#" run from index `i`; returns the index of the line that ended it.
size_t read_hash_block(const std::vector<SourceLine>& lines, size_t i, DocCommentBlock& block) {
    size_t k = i;
    for (; k < lines.size(); ++k) {
        std::string_view t = trim_unicode_space(lines[k].text);
        if (!t.starts_with("#")) break;
        block.lines.emplace_back(trim_unicode_space(strip_leading_char(t, '#')));
    }
    block.start_line = i + 1;
    block.end_line = k;
    return k;
}

// An "=begin" block from index `i`; returns the index after its "=end", or
// the text's end when none closes it (then it ends on its opening line).
size_t read_begin_block(const std::vector<SourceLine>& lines, size_t i, DocCommentBlock& block) {
    block.start_line = i + 1;
    block.end_line = i + 1;
    for (size_t k = i + 1; k < lines.size(); ++k) {
        std::string_view t = trim_unicode_space(lines[k].text);
        if (t.empty()) continue;
        if (t == "=end") {
            block.end_line = k + 1;
            return k + 1;
        }
        block.lines.emplace_back(t);
    }
    return lines.size();
}

class RubyAdapter final : public DocgenLanguageAdapter {
public:
    std::string_view name() const override { return "ruby"; }
    std::span<const std::string_view> extensions() const override { return kExtensions; }
    AdapterCapabilities capabilities() const override { return {true, true, true, true}; }

    Result<std::vector<DocSymbol>, std::string> extract(std::string_view source,
                                                        std::string_view path) const override {
        patterns();
        std::vector<DocSymbol> symbols;
        std::vector<std::string> stack;
        std::vector<SourceLine> lines = split_source_lines(source);
        for (size_t i = 0; i < lines.size(); ++i) {
            if (auto symbol = line_symbol(trim_unicode_space(lines[i].text), stack, path, i + 1)) {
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
            std::string_view t = trim_unicode_space(lines[i].text);
            DocCommentBlock block;
            if (t.starts_with("#")) {
                i = read_hash_block(lines, i, block);
            } else if (t == "=begin") {
                i = read_begin_block(lines, i, block);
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
const DocgenLanguageAdapter& ruby_adapter() {
    static const RubyAdapter adapter;
    return adapter;
}

}  // namespace zorv
