// The one-shot editor queries: read the file, ask the engine, print the
// answer on stdout and end with status 0 (a refused rename: 4).
#include <cstdio>
#include <string>

#include "source_tools/lsp_queries/completion.hpp"
#include "source_tools/lsp_queries/definition.hpp"
#include "source_tools/lsp_queries/hover.hpp"
#include "source_tools/lsp_rename.hpp"
#include "main/diagnostic_output.hpp"
#include "main/query_output.hpp"
#include "main/source_loading.hpp"
#include "main/tool_commands.hpp"

namespace zorv {

namespace {

// Writes by length, so a null byte inside the text doesn't cut it short.
[[noreturn]] void print_and_exit(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    exit_process(0);
}

}  // namespace

// The completion text lists labels and kinds without a location, so unlike the other queries it
// needs no path.
void run_lsp_complete_arm(const cmd::LspComplete& query) {
    std::string source = read_source_file(query.file);
    auto items = complete_at_position(source, query.line, query.column);
    print_and_exit(query.json ? completions_json(items) : completions_text(items));
}

// Finding no definition is an answer, not a failure: it prints "not found" or null and still ends
// with status 0.
void run_lsp_definition_arm(const cmd::LspDefinition& query) {
    std::string source = read_source_file(query.file);
    auto site = find_definition(source, query.line, query.column);
    print_and_exit(query.json ? definition_json(site) : definition_text(site, query.file));
}

// The query itself decides whether the definition's own place is listed among the references.
void run_lsp_references_arm(const cmd::LspReferences& query) {
    std::string source = read_source_file(query.file);
    auto sites = find_references(source, query.line, query.column, query.include_definition);
    print_and_exit(query.json ? references_json(sites) : references_text(sites, query.file));
}

void run_lsp_hover_arm(const cmd::LspHover& query) {
    std::string source = read_source_file(query.file);
    auto hover = hover_at_position(source, query.line, query.column);
    print_and_exit(query.json ? hover_json(hover) : hover_text(hover, query.file));
}

// The source file is only read here. The result is printed, and applying the edits is left to the
// caller; the JSON form also carries the whole updated source.
void run_lsp_rename_arm(const cmd::LspRename& query) {
    std::string source = read_source_file(query.file);
    auto renamed = rename_symbol(source, query.line, query.column, query.new_name);
    if (!renamed) {
        // In JSON form the error text goes to the shared rename error exit. In text form it goes
        // to stderr with a line end, so stdout stays empty, and the status is 4.
        if (query.json) exit_with_lsp_rename_error(renamed.error());
        std::string line = renamed.error() + "\n";
        std::fwrite(line.data(), 1, line.size(), stderr);
        exit_process(4);
    }
    print_and_exit(query.json ? rename_json(*renamed) : rename_text(*renamed, query.file));
}

}  // namespace zorv
