// What the server announces: full-text sync and the methods it answers.
#include "source_tools/lsp_server/lsp_capabilities.hpp"

#include <string>

#include "main/command_tree.hpp"

namespace zorv {

namespace {

// Index order is the encoding of the semantic tokens.
LspJson semantic_token_types() {
    // A semantic token carries only its index into this list: "namespace" is 0, "variable" 8,
    // "keyword" 15 and "decorator" 22. Inserting or moving a name shifts the meaning of the
    // numbers after it, so a new name belongs at the end.
    return LspJson::array({"namespace", "type", "class", "enum", "interface", "struct", "typeParameter", "parameter",
                           "variable", "property", "enumMember", "event", "function", "method", "macro", "keyword",
                           "modifier", "comment", "string", "number", "regexp", "operator", "decorator"});
}

}  // namespace

LspJson initialize_result() {
    // Each provider here needs its entry in the method table of lsp_dispatch.cpp, or clients will
    // send requests that are answered as unsupported. Sync kind 1 asks for the full text on each
    // change, which handle_did_change relies on. Only full semantic tokens are offered, since no
    // range method is registered.
    LspJson capabilities{
        {"codeActionProvider", true},
        {"codeLensProvider", {{"resolveProvider", false}}},
        {"completionProvider", {{"resolveProvider", false}, {"triggerCharacters", LspJson::array({"."})}}},
        {"definitionProvider", true},
        {"documentFormattingProvider", true},
        {"documentRangeFormattingProvider", true},
        {"documentSymbolProvider", true},
        {"hoverProvider", true},
        {"inlayHintProvider", true},
        {"referencesProvider", true},
        {"renameProvider", true},
        {"semanticTokensProvider",
         {{"full", true},
          {"legend", {{"tokenModifiers", LspJson::array()}, {"tokenTypes", semantic_token_types()}}},
          {"range", false}}},
        {"textDocumentSync", 1},
        {"workspaceSymbolProvider", true},
    };
    return LspJson{{"capabilities", std::move(capabilities)}, {"serverInfo", {{"name", "zorv"}, {"version", std::string(cli::program_version)}}}};
}

}  // namespace zorv
