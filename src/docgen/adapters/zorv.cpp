// The Zorv adapter: declarations found line by line by five patterns, a
// running brace count telling struct and enum bodies apart, and the "///",
// "//!" and "/**" comments above them.
#include "docgen/adapters/zorv.hpp"

#include <re2/re2.h>

#include <cstdio>
#include <cstdlib>

#include "builtins/numbers.hpp"
#include "builtins/regex_pattern.hpp"
#include "docgen/adapters/comment_text.hpp"
#include "docgen/adapters/constructors.hpp"
#include "support/source_lines.hpp"

namespace zorv {

namespace {

// The five patterns, compiled once per process. "export" stands where the
// language writes it, beside the older "pub".
struct ZorvPatterns {
    re2::RE2 structs{unicode_pattern(R"(^\s*(pub\s+|export\s+)?struct\s+([A-Za-z_][A-Za-z0-9_]*))")};
    re2::RE2 enums{unicode_pattern(R"(^\s*(pub\s+|export\s+)?enum\s+([A-Za-z_][A-Za-z0-9_]*))")};
    re2::RE2 functions{
        unicode_pattern(R"(^\s*(pub\s+|export\s+)?(async\s+)?func\*?\s+([A-Za-z_][A-Za-z0-9_]*)\s*\(([^)]*)\))")};
    re2::RE2 constants{unicode_pattern(R"(^\s*(pub\s+|export\s+)?(const|let)\s+([A-Za-z_][A-Za-z0-9_]*)\s*[:=])")};
    re2::RE2 variants{unicode_pattern(R"(^\s*([A-Za-z_][A-Za-z0-9_]*)\s*,?\s*$)")};

    ZorvPatterns() {
        require(structs, "valid zorv struct regex");
        require(enums, "valid zorv enum regex");
        require(functions, "valid zorv function regex");
        require(constants, "valid zorv const regex");
        require(variants, "valid zorv enum variant regex");
    }

    // A fixed pattern that does not compile is a build fault, not input.
    static void require(const re2::RE2& pattern, const char* what) {
        if (pattern.ok()) return;
        std::fprintf(stderr, "%s\n", what);
        std::abort();
    }
};

const ZorvPatterns& patterns() {
    static const ZorvPatterns compiled;
    return compiled;
}

// A struct or enum whose body is open: its name, the depth inside the body
// and whether it was declared public.
struct OpenBody {
    std::string name;
    int32_t depth = 0;
    bool is_public = false;
};

struct ExtractState {
    int32_t brace_depth = 0;
    std::optional<OpenBody> struct_context;
    std::optional<OpenBody> enum_context;
};

// The braces of a line, in strings and comments too: the count is textual.
int32_t brace_delta(std::string_view line) {
    int32_t delta = 0;
    for (char c : line) {
        if (c == '{') ++delta;
        else if (c == '}') --delta;
    }
    return delta;
}

bool took_part(const re2::StringPiece& group) { return group.data() != nullptr; }

std::string piece(const re2::StringPiece& group) { return std::string(group.data(), group.size()); }

DocVisibility visibility_of(bool is_public) { return is_public ? DocVisibility::Public : DocVisibility::Private; }

// Opens a body when the declaring line holds a "{"; otherwise the open one stays.
void open_body(std::optional<OpenBody>& context, std::string_view raw, const std::string& name, int32_t depth,
               bool is_public) {
    if (raw.find('{') == std::string_view::npos) return;
    context = OpenBody{name, depth + 1, is_public};
}

// The symbol a line declares, if any; tries the patterns in their fixed order.
std::optional<DocSymbol> line_symbol(std::string_view trimmed, std::string_view raw, ExtractState& state,
                                     std::string_view path, uint64_t line) {
    const ZorvPatterns& p = patterns();
    re2::StringPiece input(trimmed.data(), trimmed.size());
    re2::StringPiece g[4];
    if (re2::RE2::PartialMatch(input, p.structs, &g[0], &g[1])) {
        std::string name = piece(g[1]);
        open_body(state.struct_context, raw, name, state.brace_depth, took_part(g[0]));
        return make_zorv_symbol(path, line, DocSymbolKind::Struct, name, name, std::string(trimmed),
                                visibility_of(took_part(g[0])), std::nullopt);
    }
    if (re2::RE2::PartialMatch(input, p.enums, &g[0], &g[1])) {
        std::string name = piece(g[1]);
        open_body(state.enum_context, raw, name, state.brace_depth, took_part(g[0]));
        return make_zorv_symbol(path, line, DocSymbolKind::Enum, name, name, std::string(trimmed),
                                visibility_of(took_part(g[0])), std::nullopt);
    }
    if (re2::RE2::PartialMatch(input, p.functions, &g[0], &g[1], &g[2], &g[3])) {
        std::string name = piece(g[2]);
        std::string signature = took_part(g[1]) ? "async func(" : "func(";
        signature += piece(g[3]);
        signature += ")";
        if (state.struct_context) {
            const OpenBody& owner = *state.struct_context;
            DocVisibility visibility = owner.is_public ? visibility_of(took_part(g[0])) : DocVisibility::Private;
            return make_zorv_symbol(path, line, DocSymbolKind::Method, name, owner.name + "::" + name,
                                    std::move(signature), visibility, owner.name);
        }
        return make_zorv_symbol(path, line, DocSymbolKind::Function, name, name, std::move(signature),
                                visibility_of(took_part(g[0])), std::nullopt);
    }
    if (re2::RE2::PartialMatch(input, p.constants, &g[0], &g[1], &g[2])) {
        std::string name = piece(g[2]);
        return make_zorv_symbol(path, line, DocSymbolKind::Constant, name, name, std::string(trimmed),
                                visibility_of(took_part(g[0])), std::nullopt);
    }
    if (state.enum_context && re2::RE2::PartialMatch(input, p.variants)) {
        std::string_view cut = trimmed;
        while (!cut.empty() && cut.back() == ',') cut.remove_suffix(1);
        std::string name(trim_unicode_space(cut));
        const OpenBody& owner = *state.enum_context;
        return make_zorv_symbol(path, line, DocSymbolKind::EnumVariant, name, owner.name + "::" + name,
                                std::string(trimmed), visibility_of(owner.is_public), owner.name);
    }
    return std::nullopt;
}

// A body closes at the start of the first line after its count fell below it.
void close_finished_bodies(ExtractState& state) {
    if (state.struct_context && state.brace_depth < state.struct_context->depth) state.struct_context.reset();
    if (state.enum_context && state.brace_depth < state.enum_context->depth) state.enum_context.reset();
}

bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

bool is_line_doc(std::string_view trimmed) {
    return trimmed.size() >= 3 && (starts_with(trimmed, "///") || starts_with(trimmed, "//!"));
}

// Leading-space trim only: a doc line keeps what trails it.
std::string_view trim_leading_space(std::string_view text) {
    std::string_view trimmed = trim_unicode_space(text);
    if (trimmed.empty()) return trimmed;
    return text.substr(static_cast<size_t>(trimmed.data() - text.data()));
}

// A "///" or "//!" run from line `i`; returns the index of the line that ended it.
size_t read_line_run(const std::vector<SourceLine>& lines, size_t i, DocCommentBlock& block) {
    size_t k = i;
    while (k < lines.size()) {
        std::string_view t = trim_unicode_space(lines[k].text);
        if (!is_line_doc(t)) break;
        std::string_view rest = strip_repeated(strip_repeated(t, "///"), "//!");
        block.lines.emplace_back(trim_leading_space(rest));
        ++k;
    }
    block.start_line = i + 1;
    block.end_line = k;
    return k;
}

// A "/**" block from line `i` to the line holding "*/" (or the text's end);
// returns the index of its last line.
size_t read_block_comment(const std::vector<SourceLine>& lines, size_t i, DocCommentBlock& block) {
    size_t k = i;
    for (; k < lines.size(); ++k) {
        std::string_view t = trim_unicode_space(lines[k].text);
        std::string_view rest = strip_repeated(strip_repeated(t, "/**"), "*/");
        while (!rest.empty() && rest.front() == '*') rest.remove_prefix(1);
        rest = trim_unicode_space(rest);
        if (!rest.empty()) block.lines.emplace_back(rest);
        if (t.find("*/") != std::string_view::npos) break;
    }
    if (k == lines.size()) k = lines.size() - 1;
    block.start_line = i + 1;
    block.end_line = k + 1;
    return k;
}

std::optional<uint64_t> following_line_in(const std::vector<SourceLine>& lines, size_t k) {
    for (; k < lines.size(); ++k) {
        std::string_view t = trim_unicode_space(lines[k].text);
        if (t.empty() || starts_with(t, "@") || starts_with(t, "#[")) continue;
        return k + 1;
    }
    return std::nullopt;
}

}  // namespace

DocSymbol make_zorv_symbol(std::string_view path, uint64_t line, DocSymbolKind kind, std::string name,
                           std::string qualified_name, std::string signature, DocVisibility visibility,
                           std::optional<std::string> parent) {
    DocSymbol symbol;
    symbol.id = "zorv:" + std::string(path) + ":" + std::to_string(line) + ":" + qualified_name + ":" +
                std::string(doc_symbol_kind_name(kind));
    symbol.language = "zorv";
    symbol.kind = kind;
    symbol.name = std::move(name);
    symbol.qualified_name = std::move(qualified_name);
    symbol.signature = std::move(signature);
    symbol.visibility = visibility;
    symbol.source_path = std::string(path);
    symbol.line = line;
    symbol.parent = std::move(parent);
    return symbol;
}

std::vector<DocSymbol> extract_zorv_symbols(std::string_view text, std::string_view path) {
    patterns();
    std::vector<DocSymbol> symbols;
    ExtractState state;
    std::vector<SourceLine> lines = split_source_lines(text);
    for (size_t i = 0; i < lines.size(); ++i) {
        std::string_view raw = lines[i].text;
        close_finished_bodies(state);
        if (auto symbol = line_symbol(trim_unicode_space(raw), raw, state, path, i + 1)) {
            symbols.push_back(std::move(*symbol));
        }
        state.brace_depth += brace_delta(raw);
    }
    return symbols;
}

std::optional<uint64_t> find_following_line(std::string_view text, size_t k) {
    return following_line_in(split_source_lines(text), k);
}

std::vector<DocCommentBlock> zorv_doc_blocks(std::string_view text) {
    std::vector<DocCommentBlock> blocks;
    std::vector<SourceLine> lines = split_source_lines(text);
    size_t i = 0;
    while (i < lines.size()) {
        std::string_view t = trim_unicode_space(lines[i].text);
        DocCommentBlock block;
        if (t.size() > 2 && is_line_doc(t)) {
            i = read_line_run(lines, i, block);
        } else if (t.size() > 2 && starts_with(t, "/**")) {
            i = read_block_comment(lines, i, block) + 1;
        } else {
            ++i;
            continue;
        }
        block.following_line = following_line_in(lines, block.end_line);
        blocks.push_back(std::move(block));
    }
    return blocks;
}

Result<std::vector<DocSymbol>, std::string> ZorvAdapter::extract(std::string_view source,
                                                                 std::string_view path) const {
    return extract_zorv_symbols(source, path);
}

Result<std::vector<DocCommentBlock>, std::string> ZorvAdapter::attach_docs(std::string_view source,
                                                                           std::string_view) const {
    return zorv_doc_blocks(source);
}

// Stateless, so one instance serves every file.
const DocgenLanguageAdapter& zorv_adapter() {
    static const ZorvAdapter adapter;
    return adapter;
}

}  // namespace zorv
