// Converters from engine records to LSP JSON.
#include "source_tools/lsp_server/lsp_result_converters.hpp"

#include "support/text_chars.hpp"

namespace zorv {

namespace {

// Pairs a range with the document it belongs to; the shape is shared by the definition and
// reference answers.
LspJson location(const std::string& uri, LspJson range) {
    return LspJson{{"range", std::move(range)}, {"uri", uri}};
}

}  // namespace

LspJson rename_edits_to_text_edits(const std::vector<RenameEdit>& edits, const LineTable& table) {
    LspJson out = LspJson::array();
    for (const RenameEdit& edit : edits) {
        // The range must cover the old name, as that is the text the client replaces. span_range
        // wants characters, not bytes, so the length is counted from the name instead of taken
        // from its size.
        out.push_back(LspJson{{"newText", edit.new_name},
                              {"range", span_range(table, edit.line, edit.column, count_chars_in(edit.old_name))}});
    }
    return out;
}

LspJson completion_items_to_json(const std::vector<CompletionItem>& items) {
    LspJson out = LspJson::array();
    for (const CompletionItem& item : items) {
        LspJson entry{{"kind", completion_kind_lsp_number(item.kind)}, {"label", item.label}};
        // Without a detail the key is left out altogether, not written as null.
        if (item.detail) entry["detail"] = *item.detail;
        out.push_back(std::move(entry));
    }
    return out;
}

// All sites get the same URI and table, so they must come from that one document. Each site brings
// its own length.
LspJson references_to_locations(const std::vector<ReferenceSite>& sites, const std::string& uri,
                                const LineTable& table) {
    LspJson out = LspJson::array();
    for (const ReferenceSite& site : sites) out.push_back(location(uri, span_range(table, site.line, site.column, site.length)));
    return out;
}

LspJson definition_to_location(const DefinitionSite& site, const std::string& uri, const LineTable& table) {
    // The site has no length of its own, so the range spans the characters of its name.
    return location(uri, span_range(table, site.line, site.column, count_chars_in(site.name)));
}

LspJson hover_to_json(const HoverResult& hover, const LineTable& table) {
    // The text is labelled as markdown, and the range marks the hovered symbol.
    return LspJson{{"contents", {{"kind", "markdown"}, {"value", hover.detail}}},
                   {"range", span_range(table, hover.line, hover.column, count_chars_in(hover.symbol))}};
}

LspJson quick_fixes_to_code_actions(const std::vector<QuickFix>& fixes, const std::string& uri,
                                    const LineTable& table) {
    LspJson out = LspJson::array();
    for (const QuickFix& fix : fixes) {
        LspJson edit{{"newText", fix.replacement}, {"range", span_range(table, fix.line, fix.column, fix.length)}};
        LspJson changes = LspJson::object();
        // "changes" maps a URI to a list of edits. Here it has one URI with one edit, so every fix
        // becomes an action the client can apply by itself.
        changes[uri] = LspJson::array({std::move(edit)});
        out.push_back(LspJson{{"edit", {{"changes", std::move(changes)}}}, {"kind", "quickfix"}, {"title", fix.title}});
    }
    return out;
}

}  // namespace zorv
