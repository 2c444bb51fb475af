// The token shape `Head . member (` and the document's own names decide.
#include "source_tools/lsp_queries/dotted_builtins.hpp"

#include <string>

#include "builtins/dotted_names.hpp"

namespace zorv {

// Tells from token shape and name tables alone whether a call means a dotted builtin; no scopes
// are resolved. One binding of the head, even in an unrelated block, turns the builtin reading off
// for the whole document. The lookup joins two sources: the names collected from the statements,
// which are there even after parse errors, and the checker's tables, which stay empty then. The
// two query functions ask it before they go to the builtin tables.
bool document_binds(const DocumentAnalysis& analysis, std::string_view name) {
    std::string key(name);
    const DeclaredNames& declared = analysis.declared_names;
    const TypeCheckOutput& tables = analysis.type_summary;
    return declared.functions.contains(key) || declared.variables.contains(key) || declared.structs.contains(key) ||
           declared.imports.contains(key) || tables.variables.contains(key) || tables.functions.contains(key) ||
           tables.structs.contains(key) || tables.modules.contains(key);
}

namespace {

// `Head . member (` with the head at `head`.
bool dotted_call_at(const std::vector<Token>& tokens, size_t head) {
    // The length test comes first and guards the four reads. Adding 3 to the head, rather than
    // taking 3 from the size, keeps a short token list from wrapping around.
    return head + 3 < tokens.size() && tokens[head].is_identifier() && tokens[head + 1].is_punct('.') &&
           tokens[head + 2].is_identifier() && tokens[head + 3].is_punct('(');
}

}  // namespace

std::optional<std::string_view> dotted_builtin_at(const DocumentAnalysis& analysis, size_t index) {
    const std::vector<Token>& tokens = analysis.tokens;
    size_t head = index;
    if (!dotted_call_at(tokens, head)) {
        // On the member, the head is two tokens back: with the head at 5, index 7 tests 5 again.
        // The `index < 2` test keeps the unsigned subtraction from wrapping.
        if (index < 2 || !dotted_call_at(tokens, index - 2)) return std::nullopt;
        head = index - 2;
    }
    std::string_view name = tokens[head].text.view();
    if (document_binds(analysis, name)) return std::nullopt;
    return dotted_builtin_name(name, tokens[head + 2].text.view());
}

std::vector<std::string_view> unbound_dotted_members(const DocumentAnalysis& analysis, std::string_view head) {
    if (document_binds(analysis, head)) return {};
    return dotted_builtin_members(head);
}

}  // namespace zorv
