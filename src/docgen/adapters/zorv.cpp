// The Zorv adapter: declarations found line by line by five patterns, a
// running brace count telling struct and enum bodies apart, and the "///",
// "//!" and "/**" comments above them.
#include "docgen/adapters/zorv.hpp"

#include <re2/re2.h>

#include <array>

#include "builtins/numbers.hpp"
#include "docgen/adapters/brace_count.hpp"
#include "docgen/adapters/comment_text.hpp"
#include "docgen/adapters/constructors.hpp"
#include "docgen/adapters/line_adapter.hpp"
#include "support/source_lines.hpp"

namespace zorv {

namespace {

constexpr std::array<std::string_view, 1> kExtensions = {"zorv"};

// The five patterns, compiled once per process. "export" stands where the
// language writes it, beside the older "pub".
struct ZorvPatterns {
    LinePattern structs{R"(^\s*(pub\s+|export\s+)?struct\s+([A-Za-z_][A-Za-z0-9_]*))", "valid zorv struct regex"};
    LinePattern enums{R"(^\s*(pub\s+|export\s+)?enum\s+([A-Za-z_][A-Za-z0-9_]*))", "valid zorv enum regex"};
    LinePattern functions{R"(^\s*(pub\s+|export\s+)?(async\s+)?func\*?\s+([A-Za-z_][A-Za-z0-9_]*)\s*\(([^)]*)\))",
                          "valid zorv function regex"};
    LinePattern constants{R"(^\s*(pub\s+|export\s+)?(const|let)\s+([A-Za-z_][A-Za-z0-9_]*)\s*[:=])",
                          "valid zorv const regex"};
    LinePattern variants{R"(^\s*([A-Za-z_][A-Za-z0-9_]*)\s*,?\s*$)", "valid zorv enum variant regex"};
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

// What extract carries from line to line.
struct ExtractState {
    int32_t brace_depth = 0;
    std::optional<OpenBody> struct_context;
    std::optional<OpenBody> enum_context;
};

// Match and groups of a pattern anchored at the start of the trimmed line;
// asking for exactly its groups keeps the engine on its fast paths.
bool match_line(const re2::RE2& pattern, const re2::StringPiece& input, std::array<re2::StringPiece, 5>& groups) {
    int wanted = 1 + pattern.NumberOfCapturingGroups();
    return pattern.Match(input, 0, input.size(), re2::RE2::ANCHOR_START, groups.data(), wanted);
}

// Every declaration the four patterns find begins with one of their words
// (pub, export, struct, enum, async, func, const, let), so a trimmed line
// starting with another byte is not tried against them.
bool may_declare(std::string_view trimmed) {
    if (trimmed.empty()) return false;
    switch (trimmed.front()) {
        case 'p': case 'e': case 's': case 'a': case 'f': case 'c': case 'l': return true;
        default: return false;
    }
}

// Only a declared "pub" or "export" makes a symbol public.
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
    std::array<re2::StringPiece, 5> g;
    bool declares = may_declare(trimmed);
    if (declares && match_line(p.structs, input, g)) {
        std::string name = group_text(g[2]);
        open_body(state.struct_context, raw, name, state.brace_depth, took_part(g[1]));
        return make_zorv_symbol(path, line, DocSymbolKind::Struct, name, name, std::string(trimmed),
                                visibility_of(took_part(g[1])), std::nullopt);
    }
    if (declares && match_line(p.enums, input, g)) {
        std::string name = group_text(g[2]);
        open_body(state.enum_context, raw, name, state.brace_depth, took_part(g[1]));
        return make_zorv_symbol(path, line, DocSymbolKind::Enum, name, name, std::string(trimmed),
                                visibility_of(took_part(g[1])), std::nullopt);
    }
    if (declares && match_line(p.functions, input, g)) {
        std::string name = group_text(g[3]);
        std::string signature = took_part(g[2]) ? "async func(" : "func(";
        signature += group_text(g[4]);
        signature += ")";
        if (state.struct_context) {
            const OpenBody& owner = *state.struct_context;
            DocVisibility visibility = owner.is_public ? visibility_of(took_part(g[1])) : DocVisibility::Private;
            return make_zorv_symbol(path, line, DocSymbolKind::Method, name, owner.name + "::" + name,
                                    std::move(signature), visibility, owner.name);
        }
        return make_zorv_symbol(path, line, DocSymbolKind::Function, name, name, std::move(signature),
                                visibility_of(took_part(g[1])), std::nullopt);
    }
    if (declares && match_line(p.constants, input, g)) {
        std::string name = group_text(g[3]);
        return make_zorv_symbol(path, line, DocSymbolKind::Constant, name, name, std::string(trimmed),
                                visibility_of(took_part(g[1])), std::nullopt);
    }
    if (state.enum_context && p.variants.Match(input, 0, input.size(), re2::RE2::ANCHOR_START, nullptr, 0)) {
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

// A "///" or "//!" line; a plain "//" comment never documents.
bool is_line_doc(std::string_view trimmed) {
    return trimmed.size() >= 3 && (starts_with(trimmed, "///") || starts_with(trimmed, "//!"));
}

// Leading-space trim only: a doc line keeps what trails it.
std::string_view trim_leading_space(std::string_view text) {
    std::string_view trimmed = trim_unicode_space(text);
    if (trimmed.empty()) return trimmed;
    return text.substr(static_cast<size_t>(trimmed.data() - text.data()));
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

// Decorator and attribute lines between a comment and its declaration are
// passed over, as are blank lines.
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
    return make_line_symbol("zorv", path, line, kind, std::move(name), std::move(qualified_name),
                            std::move(signature), visibility, std::move(parent));
}

// Bodies close before a line is read and braces count after it, so a
// declaration's own "{" opens the body of the lines below it.
std::vector<DocSymbol> extract_zorv_symbols(std::string_view text, std::string_view path) {
    patterns();
    ExtractState state;
    return scan_line_symbols(text, [&](std::string_view raw, uint64_t n) {
        close_finished_bodies(state);
        std::optional<DocSymbol> symbol = line_symbol(trim_unicode_space(raw), raw, state, path, n);
        state.brace_depth += brace_delta(raw);
        return symbol;
    });
}

std::optional<uint64_t> find_following_line(std::string_view text, size_t k) {
    return following_line_in(split_source_lines(text), k);
}

// A line run resumes the scan at the line that ended it, which may open a
// block comment; a block comment resumes after its last line.
std::vector<DocCommentBlock> zorv_doc_blocks(std::string_view text) {
    auto open_block = [](const std::vector<SourceLine>& lines, size_t i, std::string_view t,
                         DocCommentBlock& block) -> std::optional<size_t> {
        if (t.size() > 2 && is_line_doc(t)) {
            return read_comment_run(lines, i, block, is_line_doc, [](std::string_view u) {
                return trim_leading_space(strip_repeated(strip_repeated(u, "///"), "//!"));
            });
        }
        if (t.size() > 2 && starts_with(t, "/**")) return read_block_comment(lines, i, block) + 1;
        return std::nullopt;
    };
    return scan_comment_blocks(text, open_block, following_line_in);
}

// Stateless, so one instance serves every file.
const DocgenLanguageAdapter& zorv_adapter() {
    static const LineAdapter adapter("zorv", kExtensions, {true, true, true, true}, extract_zorv_symbols,
                                     zorv_doc_blocks);
    return adapter;
}

}  // namespace zorv
