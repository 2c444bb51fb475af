// The Ruby adapter: modules, classes and methods found line by line by
// three patterns, a stack of enclosing names that a bare "end" pops (every
// "end" counts, so inner blocks lose the nesting), and the "#" runs and
// "=begin" blocks above them.
#include <array>

#include "builtins/numbers.hpp"
#include "docgen/adapters/comment_text.hpp"
#include "docgen/adapters/constructors.hpp"
#include "docgen/adapters/line_adapter.hpp"

namespace zorv {

namespace {

constexpr std::array<std::string_view, 1> kExtensions = {"rb"};

// The three patterns, compiled once per process.
struct RubyPatterns {
    LinePattern modules{R"(^\s*module\s+([A-Za-z_][A-Za-z0-9_:]*))", "ruby module regex"};
    LinePattern classes{R"(^\s*class\s+([A-Za-z_][A-Za-z0-9_:]*))", "ruby class regex"};
    LinePattern defs{R"(^\s*def\s+([A-Za-z_][A-Za-z0-9_!?=]*)\s*(\(([^)]*)\))?)", "ruby def regex"};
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

// Symbols of one file; the patterns compile before the first line is read.
std::vector<DocSymbol> ruby_symbols(std::string_view source, std::string_view path) {
    patterns();
    std::vector<std::string> stack;
    return scan_line_symbols(source, [&](std::string_view raw, uint64_t n) {
        return line_symbol(trim_unicode_space(raw), stack, path, n);
    });
}

// "#" runs and "=begin" blocks in the order they open.
std::vector<DocCommentBlock> ruby_doc_blocks(std::string_view source) {
    return scan_comment_blocks(source, [](const std::vector<SourceLine>& lines, size_t i, std::string_view t,
                                          DocCommentBlock& block) -> std::optional<size_t> {
        if (t.starts_with("#")) return read_hash_run(lines, i, block);
        if (t == "=begin") return read_begin_block(lines, i, block);
        return std::nullopt;
    });
}

}  // namespace

// Stateless, so one instance serves every file.
const DocgenLanguageAdapter& ruby_adapter() {
    static const LineAdapter adapter("ruby", kExtensions, {true, true, true, true}, ruby_symbols, ruby_doc_blocks);
    return adapter;
}

}  // namespace zorv
