// Hover names the identifier under the cursor: a member of a struct or
// module after "receiver.", else its definition in the file, else a
// builtin or a name the checker knows.
#include "source_tools/lsp_queries/hover.hpp"

#include "builtins/registry.hpp"
#include "source_tools/lsp_queries/definition.hpp"
#include "source_tools/lsp_queries/dotted_builtins.hpp"
#include "source_tools/lsp_queries/query_text.hpp"

namespace zorv {

namespace {

// Turns a cursor position into one description by trying several sources in a fixed order, where
// the first answer wins. The token under the cursor is reduced to its text and start column, and
// the source line before it is searched for a receiver. Receivers are looked up in the checker's
// tables; after that come dotted builtins, definitions found in the tokens, plain builtins and the
// tables by bare name. Since those tables are empty for a text that did not parse, the token-based
// steps are what still answer there.
struct Cursor {
    std::string symbol;
    uint64_t line = 0;
    uint64_t column = 0;  // the symbol's start column
};

// The position returned is that of the hovered name itself; an answer about a definition elsewhere
// is built separately in hover_in_document.
HoverResult answer(const Cursor& at, std::string kind, std::string detail) {
    return {at.symbol, std::move(kind), std::move(detail), at.line, at.column};
}

// The identifier directly before ".symbol", if any.
std::string_view dotted_receiver(std::string_view text, const Cursor& at) {
    auto line = query_source_line(text, at.line);
    if (!line) return {};
    // Columns count from 1, so column - 1 characters stand before the symbol. For `p.x` with `x`
    // at column 3 this keeps `p.`, and `p` is left once the dot is removed.
    std::string_view before = first_chars(*line, at.column - 1);
    if (before.empty() || before.back() != '.') return {};
    before.remove_suffix(1);
    // White space before the dot is dropped, so `p .x` has the receiver `p`. Text that ends in
    // something else, such as the `)` of `f().x`, gives an empty word, which the caller takes as
    // no receiver.
    return trailing_ascii_word(trim_white_space(before, false));
}

// The receiver is tried as a variable of a struct type first and as a module second. A struct
// variable settles the matter: if its struct or the member is unknown the result is none, even
// when a module has the same name. A variable of any other type falls through to the modules.
std::optional<HoverResult> member_hover(const TypeCheckOutput& tables, const std::string& receiver, const Cursor& at) {
    auto variable = tables.variables.find(receiver);
    if (variable != tables.variables.end() && variable->second.kind == Type::Kind::Struct) {
        auto info = tables.structs.find(variable->second.name);
        if (info == tables.structs.end()) return std::nullopt;
        if (auto field = info->second.fields.find(at.symbol); field != info->second.fields.end()) {
            return answer(at, "field", typed_detail(at.symbol, field->second));
        }
        if (auto method = info->second.methods.find(at.symbol); method != info->second.methods.end()) {
            return answer(at, "method", signature_detail(at.symbol, method->second));
        }
        return std::nullopt;
    }
    auto module = tables.modules.find(receiver);
    if (module == tables.modules.end()) return std::nullopt;
    if (auto function = module->second.functions.find(at.symbol); function != module->second.functions.end()) {
        return answer(at, "function", signature_detail(at.symbol, function->second));
    }
    if (auto member = module->second.variables.find(at.symbol); member != module->second.variables.end()) {
        return answer(at, "variable", typed_detail(at.symbol, member->second));
    }
    return std::nullopt;
}

// A function is described by its own source line, other names by the checker's type for them. When
// the tables have no such name, as after a failed parse, a plain label with the name is used.
std::string definition_detail(const DocumentAnalysis& analysis, const DefinitionSite& site) {
    const TypeCheckOutput& tables = analysis.type_summary;
    if (site.kind == DefinitionKind::Function) {
        auto line = query_source_line(*analysis.text, site.line);
        // A missing line and a blank one both end up as an empty view, so a single test covers
        // them. An indented declaration is shown without its indentation.
        std::string_view trimmed = line ? trim_white_space(*line, true) : std::string_view{};
        if (trimmed.empty()) return "Function: " + site.name;
        return "Function definition: " + std::string(trimmed);
    }
    if (auto type = tables.variables.find(site.name); type != tables.variables.end()) {
        return typed_detail(site.name, type->second);
    }
    return (site.kind == DefinitionKind::Parameter ? "Function parameter: " : "Variable: ") + site.name;
}

}  // namespace

std::optional<HoverResult> hover_in_document(const DocumentAnalysis& analysis, uint64_t line, uint64_t column) {
    auto index = identifier_at_cursor(analysis.tokens, line, column);
    if (!index) return std::nullopt;
    const Token& token = analysis.tokens[*index];
    // The token's column is taken as the one just past its last character, so the start is found
    // by subtracting the length: `total` with column 10 starts at 5. The length is in characters,
    // not bytes, to match the columns.
    Cursor at{std::string(token.text.view()), line, token.column - text_char_count(token.text)};
    const TypeCheckOutput& tables = analysis.type_summary;
    std::string_view receiver = dotted_receiver(*analysis.text, at);
    if (!receiver.empty()) {
        // A receiver without a matching member does not end the search. The head of a dotted
        // builtin need not be in the tables, so the next step must still get its turn.
        if (auto member = member_hover(tables, std::string(receiver), at)) return member;
    }
    // Either name of `Head.member(` is the dotted builtin while nothing binds
    // the head; a same-named declaration elsewhere is not what runs.
    if (std::optional<std::string_view> dotted = dotted_builtin_at(analysis, *index)) {
        return answer(at, "builtin", "Built-in symbol: " + std::string(*dotted));
    }
    // This comes before the plain builtin test, so a definition in the document hides a builtin of
    // the same name. The result carries the definition's line and column, not those of the cursor.
    if (auto site = find_definition_in_tokens(analysis.tokens, at.line, at.column)) {
        return HoverResult{site->name, std::string(definition_kind_name(site->kind)), definition_detail(analysis, *site),
                           site->line, site->column};
    }
    // From here on no definition was found in the tokens, so the answers point back at the
    // cursor's own name.
    if (is_builtin_function_name(at.symbol)) return answer(at, "builtin", "Built-in symbol: " + at.symbol);
    if (auto function = tables.functions.find(at.symbol); function != tables.functions.end()) {
        return answer(at, "function", signature_detail(at.symbol, function->second));
    }
    if (auto type = tables.variables.find(at.symbol); type != tables.variables.end()) {
        return answer(at, "variable", typed_detail(at.symbol, type->second));
    }
    return std::nullopt;
}

// The result owns its strings, so it stays valid after the analysis and the workspace are released
// on return.
std::optional<HoverResult> hover_at_position(const std::string& text, uint64_t line, uint64_t column) {
    AnalysisWorkspaceHandle workspace = make_analysis_workspace();
    DocumentAnalysisHandle analysis = analyse_source_text(text, *workspace);
    return hover_in_document(*analysis, line, column);
}

}  // namespace zorv
