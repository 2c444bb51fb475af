// The docgen command: arguments into the run's settings, then the text
// lines or the JSON report, and the exit status. A failed gate fails the
// command in both modes, so CI that reads only the status sees it.
#include <cstdio>
#include <iostream>

#include "docgen/options.hpp"
#include "docgen/run.hpp"
#include "main/diagnostic_output.hpp"
#include "main/tool_commands.hpp"
#include "support/utf8_text.hpp"

namespace zorv {

namespace {

// Runs one docgen command from parsed options to exit status. The options are split into generator
// settings and link-check settings, run_docgen does the work, and its result is printed as text
// lines or as one JSON document. A format that cannot be parsed or a run that fails ends through
// this helper with one line on stderr and status 4, while a finished run ends with 1 if a gate
// failed and 0 otherwise.
[[noreturn]] void exit_with_line(const std::string& message, int status) {
    std::cout.flush();
    std::string line = message + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    exit_process(status);
}

DocgenArgs docgen_args(const cmd::Docgen& c, DocgenFormat format) {
    DocgenArgs a;
    a.path = c.path;
    a.out_dir = c.out_dir ? *c.out_dir : std::string(kDefaultDocgenOutDir);
    // Once the default is filled in above, `out_dir` no longer tells whether the user chose it, so
    // that fact is kept separately.
    a.out_dir_named = c.out_dir.has_value();
    a.format = format;
    a.language = c.language;
    a.languages = c.languages;
    a.no_builtins = c.no_builtins;
    a.emit_ai_tasks = c.emit_ai_tasks;
    a.search_index = c.search_index;
    a.source_links = c.source_links;
    a.source_link_template = c.source_link_template;
    a.public_only = c.public_only;
    a.include_private = c.include_private;
    a.fail_on_undocumented = c.fail_on_undocumented;
    a.fail_on_broken_links = c.fail_on_broken_links;
    a.fail_on_warnings = c.fail_on_warnings;
    a.max_discovery_file_size_bytes = c.max_discovery_file_size_bytes;
    a.max_discovery_files = c.max_discovery_files;
    a.max_discovery_depth = c.max_discovery_depth;
    a.cache_dir = c.cache_dir;
    a.zorv_parser_assisted = c.zorv_parser_assisted;
    a.json = c.json;
    return a;
}

LinkValidationOptions link_options(const cmd::Docgen& c) {
    LinkValidationOptions o;
    o.validate_local_anchors = c.validate_local_anchors;
    o.validate_external_links = c.validate_external_links;
    o.external_link_timeout_ms = c.external_link_timeout_ms;
    // The allowlist is the one setting parsed here; the others are copied over as they are.
    o.external_link_allowlist = parse_external_link_allowlist(c.external_link_allowlist);
    o.allow_private_network_links = c.allow_private_network_links;
    o.max_link_checks = c.max_link_checks;
    o.max_external_link_checks = c.max_external_link_checks;
    o.max_total_validation_time_ms = c.max_total_validation_time_ms;
    return o;
}

// The first line names the output directory as the user gave it; the
// paths after it are the resolved ones.
void print_text_lines(const DocgenArgs& args, const DocgenRunResult& r) {
    std::string out = "generated docs in " + lossy_utf8_text(args.out_dir) + "\n";
    out += "module docs: " + lossy_utf8_text(r.module_doc_path) + "\n";
    // The builtin path is optional, so this line appears only when the run produced one.
    if (r.builtin_doc_path) out += "builtin docs: " + lossy_utf8_text(*r.builtin_doc_path) + "\n";
    out += "documented items: " + std::to_string(r.summary.item_count) + "\n";
    out += "project symbols: " + std::to_string(r.summary.project_symbol_count) + "\n";
    out += "builtin symbols: " + std::to_string(r.summary.builtin_symbol_count) + "\n";
    std::cout << out;
}

}  // namespace

void run_docgen_arm(const cmd::Docgen& command) {
    auto format = parse_docgen_format(command.format);
    // The format is checked before anything runs, so a bad one ends the command before run_docgen
    // is called.
    if (!format) exit_with_line(format.error(), 4);
    DocgenArgs args = docgen_args(command, format.value());
    // The parser switch travels twice, inside `args` and as its own argument. Both come from the
    // same command field and must stay in step.
    auto run = run_docgen(args, link_options(command), command.zorv_parser_assisted);
    if (!run) exit_with_line(run.error(), 4);
    const DocgenRunResult& result = run.value();
    if (command.json) {
        std::cout << docgen_command_result_to_json(build_docgen_summary(command.path, result)) << "\n";
        exit_process(result.gate_failures.empty() ? 0 : 1);
    }
    print_text_lines(args, result);
    // The summary must leave the stream before the gate lines go to stderr, or the two could
    // appear in reverse order.
    std::cout.flush();
    std::string gates;
    // Two failures give two lines in a single write; with none, the string stays empty and nothing
    // is written.
    for (const auto& failure : result.gate_failures) gates += "docgen gate failed: " + failure + "\n";
    std::fwrite(gates.data(), 1, gates.size(), stderr);
    exit_process(result.gate_failures.empty() ? 0 : 1);
}

}  // namespace zorv
