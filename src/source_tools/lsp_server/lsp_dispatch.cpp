// The request dispatcher.
#include "source_tools/lsp_server/lsp_dispatch.hpp"

#include <functional>
#include <unordered_map>

#include "source_tools/lsp_server/code_lenses.hpp"
#include "source_tools/lsp_server/document_lookup.hpp"
#include "source_tools/lsp_server/formatting_requests.hpp"
#include "source_tools/lsp_server/inlay_hints.hpp"
#include "source_tools/lsp_server/lsp_capabilities.hpp"
#include "source_tools/lsp_server/lsp_positions.hpp"
#include "source_tools/lsp_server/lsp_result_converters.hpp"
#include "source_tools/lsp_server/semantic_tokens.hpp"
#include "source_tools/lsp_server/symbol_requests.hpp"

namespace zorv {

namespace {

// A method's result, or the message of its invalid-params error.
using MethodResult = Result<LspJson, std::string>;

// Borrows the server state and the message's parameters for the length of one call, so a method
// must not keep it.
struct Request {
    LspServerState& state;
    const LspJson* params;
};

// These texts reach the client as the message of the error response.
const char* const kMissingUri = "Missing textDocument.uri";
const char* const kBadPosition = "Missing or invalid position";
const char* const kBadRange = "Missing or invalid range";

// The steps most methods share: the URI, then the document text.
struct TextDocument {
    std::string uri;
    std::string text;
};

// A missing URI is reported before any file is touched. The returned text is the method's own
// copy, so positions, searches and line tables within one request all refer to the same content.
Result<TextDocument, std::string> fetch_text(const Request& request) {
    auto uri = read_text_document_uri(request.params);
    if (!uri) return fail(std::string(kMissingUri));
    auto text = document_text_for_uri(request.state, *uri);
    if (!text) return fail(std::move(text).error());
    return TextDocument{std::move(*uri), std::move(text).value()};
}

// The position is already converted to the engine's line and column, and belongs to the text of
// this very analysis.
struct AnalysedDocument {
    DocumentAnalysisHandle analysis;
    EnginePosition position;
};

// URI, document object, position: hover and completion.
Result<AnalysedDocument, std::string> fetch_analysis_at_position(const Request& request) {
    auto uri = read_text_document_uri(request.params);
    if (!uri) return fail(std::string(kMissingUri));
    auto analysis = document_analysis_for_uri(request.state, *uri);
    if (!analysis) return fail(std::move(analysis).error());
    std::string text = *analysis.value()->text;
    // The client counts UTF-16 units, so its position can be converted only once the text is
    // known. An unreadable document is therefore reported ahead of a bad position.
    auto position = read_lsp_position(request.params, text);
    if (!position) return fail(std::string(kBadPosition));
    return AnalysedDocument{std::move(analysis).value(), *position};
}

MethodResult hover(const Request& request) {
    auto document = fetch_analysis_at_position(request);
    if (!document) return fail(std::move(document).error());
    auto found = hover_in_document(*document->analysis, document->position.line, document->position.column);
    // Finding nothing is a successful answer of null, not an error.
    if (!found) return LspJson(nullptr);
    return hover_to_json(*found, build_line_table(*document->analysis->text));
}

MethodResult completion(const Request& request) {
    auto document = fetch_analysis_at_position(request);
    if (!document) return fail(std::move(document).error());
    auto items = complete_in_document(*document->analysis, document->position.line, document->position.column);
    // Marking the list complete lets the client narrow it while the user types, without asking
    // again.
    return LspJson{{"isIncomplete", false}, {"items", completion_items_to_json(items)}};
}

MethodResult definition(const Request& request) {
    auto document = fetch_text(request);
    if (!document) return fail(std::move(document).error());
    auto position = read_lsp_position(request.params, document->text);
    if (!position) return fail(std::string(kBadPosition));
    auto site = find_definition(document->text, position->line, position->column);
    if (!site) return LspJson(nullptr);
    // The search sees only this document's text, so the location always carries the request's own
    // URI.
    return definition_to_location(*site, document->uri, build_line_table(document->text));
}

MethodResult references(const Request& request) {
    auto uri = read_text_document_uri(request.params);
    if (!uri) return fail(std::string(kMissingUri));
    const LspJson* flag = lsp_member(lsp_member(request.params, "context"), "includeDeclaration");
    // The declaration is left out only on an explicit false. A missing flag, or one that is not a
    // boolean such as "no", counts as true.
    bool include_declaration = flag == nullptr || !flag->is_boolean() || flag->get<bool>();
    auto text = document_text_for_uri(request.state, *uri);
    if (!text) return fail(std::move(text).error());
    auto position = read_lsp_position(request.params, text.value());
    if (!position) return fail(std::string(kBadPosition));
    auto sites = find_references(text.value(), position->line, position->column, include_declaration);
    return references_to_locations(sites, *uri, build_line_table(text.value()));
}

MethodResult rename(const Request& request) {
    auto uri = read_text_document_uri(request.params);
    if (!uri) return fail(std::string(kMissingUri));
    // The new name is checked before the document is fetched, so a request lacking it fails
    // without reading a file. This order is why fetch_text is not used here.
    auto new_name = lsp_string(lsp_member(request.params, "newName"));
    if (!new_name) return fail(std::string("Missing newName"));
    auto text = document_text_for_uri(request.state, *uri);
    if (!text) return fail(std::move(text).error());
    auto position = read_lsp_position(request.params, text.value());
    if (!position) return fail(std::string(kBadPosition));
    auto renamed = rename_symbol(text.value(), position->line, position->column, *new_name);
    // A refused rename passes the engine's own message on to the client.
    if (!renamed) return fail(std::move(renamed).error());
    LspJson changes = LspJson::object();
    // The edits are keyed by the one URI requested, so a rename never reaches into other
    // documents.
    changes[*uri] = rename_edits_to_text_edits(renamed->edits, build_line_table(text.value()));
    return LspJson{{"changes", std::move(changes)}};
}

MethodResult code_action(const Request& request) {
    auto document = fetch_text(request);
    if (!document) return fail(std::move(document).error());
    // The request's range is not consulted; the fixes are worked out from the whole text.
    return quick_fixes_to_code_actions(syntax_quick_fixes(document->text), document->uri,
                                       build_line_table(document->text));
}

MethodResult code_lens(const Request& request) {
    auto document = fetch_text(request);
    if (!document) return fail(std::move(document).error());
    return code_lenses(document->text);
}

MethodResult inlay_hint(const Request& request) {
    auto document = fetch_text(request);
    if (!document) return fail(std::move(document).error());
    auto range = read_lsp_range(request.params);
    if (!range) return fail(std::string(kBadRange));
    // Hints are computed for the whole text and cut down afterwards, because a declaration can be
    // recognised only from the full token list.
    return filter_inlay_hints_by_range(inlay_hints(document->text), *range);
}

MethodResult semantic_tokens(const Request& request) {
    auto document = fetch_text(request);
    if (!document) return fail(std::move(document).error());
    // The numbers in "data" refer to the legend sent with the answer to "initialize", so both must
    // change together.
    return LspJson{{"data", encode_semantic_tokens(document->text)}};
}

MethodResult document_symbol(const Request& request) {
    auto document = fetch_text(request);
    if (!document) return fail(std::move(document).error());
    return document_symbols(document->text);
}

MethodResult formatting(const Request& request) {
    auto document = fetch_text(request);
    if (!document) return fail(std::move(document).error());
    // The options are read after the text, so an unreadable document is reported before bad
    // options.
    auto options = read_format_options(request.params);
    if (!options) return fail(std::move(options).error());
    return format_document_edits(document->text, *options);
}

MethodResult range_formatting(const Request& request) {
    auto document = fetch_text(request);
    if (!document) return fail(std::move(document).error());
    auto range = read_lsp_range(request.params);
    if (!range) return fail(std::string(kBadRange));
    // Only the covered piece goes to the formatter, without the text around it. A range that does
    // not fit the document is refused, so the edit is never built from coordinates the text lacks.
    auto covered = text_in_lsp_range(document->text, *range);
    if (!covered) return fail(std::string("Range is outside the document"));
    auto options = read_format_options(request.params);
    if (!options) return fail(std::move(options).error());
    // The edit reuses the client's own range, which is correct because `covered` is exactly the
    // text between those two positions.
    return format_range_edits(*covered, *range, *options);
}

MethodResult initialize(const Request&) { return initialize_result(); }

MethodResult shutdown(const Request& request) {
    // Only the flag is set here; the request is still answered, with null, and stopping is left to
    // the code that reads the flag.
    request.state.shutdown_requested = true;
    return LspJson(nullptr);
}

// No single document is named, so this method gets the whole state and reads the parameters
// itself.
MethodResult workspace_symbol(const Request& request) { return workspace_symbols(request.state, request.params); }

using Method = MethodResult (*)(const Request&);

// The table is built on the first call and is constant from then on. Its keys are matched exactly,
// including case, and a method added here should also be announced in initialize_result if the
// protocol has a capability for it.
const std::unordered_map<std::string, Method>& methods() {
    static const std::unordered_map<std::string, Method> table{
        {"initialize", initialize},
        {"shutdown", shutdown},
        {"textDocument/hover", hover},
        {"textDocument/completion", completion},
        {"textDocument/definition", definition},
        {"textDocument/references", references},
        {"textDocument/rename", rename},
        {"textDocument/codeAction", code_action},
        {"textDocument/codeLens", code_lens},
        {"textDocument/inlayHint", inlay_hint},
        {"textDocument/semanticTokens/full", semantic_tokens},
        {"textDocument/documentSymbol", document_symbol},
        {"textDocument/formatting", formatting},
        {"textDocument/rangeFormatting", range_formatting},
        {"workspace/symbol", workspace_symbol},
    };
    return table;
}

}  // namespace

// Builds exactly one response, carrying the request's id so that the client can pair the two.
// Notifications such as didOpen have no entry in the table and would be answered as unsupported
// here.
LspJson handle_lsp_request(LspServerState& state, const std::string& method, const LspJson& id,
                           const LspJson* params) {
    auto found = methods().find(method);
    if (found == methods().end()) {
        // JSON-RPC reserves -32601 for a method that is not found.
        return LspJson{{"error", {{"code", -32601}, {"message", "Method '" + method + "' is not supported"}}},
                       {"id", id},
                       {"jsonrpc", "2.0"}};
    }
    MethodResult result = found->second(Request{state, params});
    // A method reports failure only as a message, so each such failure, even an unreadable file,
    // becomes an invalid-params response.
    if (!result) return invalid_params_response(id, result.error());
    return LspJson{{"id", id}, {"jsonrpc", "2.0"}, {"result", std::move(result).value()}};
}

}  // namespace zorv
