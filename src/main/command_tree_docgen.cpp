// `docgen`: documentation for a source file or tree, with its discovery
// limits and link checks.
#include <array>

#include "main/command_tree.hpp"
#include "main/parsed_command.hpp"

namespace zorv::cli {

namespace {

// Each name is the key under which read_docgen fetches the value, so an entry added here also
// needs a read there and a field in cmd::Docgen. An entry with a default is read with the plain
// reader, and a value without one with the optional reader. Raise the 29 when adding an entry, or
// the longer initializer is refused by the compiler.
constexpr std::array<ArgSpec, 29> docgen_args{{
    positional("path", ValueKind::Path, "Path to a file or directory to document").as_required(),
    option("out_dir", ValueKind::Path, "Output directory for generated docs (defaults to docs/generated)"),
    option("format", ValueKind::Text, "Output format: html, markdown, json, or all"),
    option("language", ValueKind::Text, "Restrict processing to a single language adapter"),
    option("languages", ValueKind::Text, "Comma-separated language adapter list"),
    flag("no_builtins", "Disable builtin/native API reference generation"),
    flag("emit_ai_tasks", "Emit AI task files for documentation gaps"),
    flag("search_index", "Generate search and symbol index JSON outputs"),
    flag("source_links", "Include source links in rendered docs"),
    option("source_link_template", ValueKind::Text, "Source-link URL template (supports {path} and {line})"),
    flag("public_only", "Include only public/exported symbols"),
    flag("include_private", "Explicitly include private/internal symbols"),
    flag("fail_on_undocumented", "Fail when undocumented symbols are detected"),
    flag("fail_on_broken_links", "Fail when broken links are detected in docs"),
    flag("validate_local_anchors", "Validate local markdown/html anchors for local links"),
    flag("validate_external_links", "Validate external http/https links for allowlisted hosts"),
    option("external_link_timeout_ms", ValueKind::U64, "External-link validation timeout in milliseconds")
        .with_default("1500"),
    option("external_link_allowlist", ValueKind::Text, "Comma-separated host allowlist for external-link validation"),
    flag("allow_private_network_links",
         "Allow validating external links that resolve to private/loopback/link-local/multicast IPs"),
    option("max_link_checks", ValueKind::Size,
           "Maximum total local/external links to validate before truncating checks"),
    option("max_external_link_checks", ValueKind::Size,
           "Maximum external links to validate before truncating external checks"),
    option("max_total_validation_time_ms", ValueKind::U64,
           "Maximum total wall-clock time budget (ms) for link validation before truncating checks"),
    flag("fail_on_warnings", "Fail when any warnings are emitted"),
    option("max_discovery_file_size_bytes", ValueKind::U64,
           "Max file size (bytes) for discovery before files are skipped"),
    option("max_discovery_files", ValueKind::Size, "Max number of files discovery will scan"),
    option("max_discovery_depth", ValueKind::Size, "Max directory traversal depth for discovery"),
    option("cache_dir", ValueKind::Path, "Optional cache directory for incremental docgen extraction reuse"),
    flag("zorv_parser_assisted",
         "Opt in to Zorv parser-assisted symbol extraction with regex fallback on diagnostics"),
    flag("json", "Print documentation generation result as JSON"),
}};

// The argument array has to be declared above this table, because the table names it in a constant
// expression. The name string is compared again in read_docgen_command, so both have to change
// together.
constexpr std::array<CommandSpec, 1> commands{{
    {.name = "docgen", .about = "Generate universal documentation from source code", .args = docgen_args},
}};

// Copies the parsed values into a cmd::Docgen field by field, without combining or judging them.
// For instance, language and languages stay two separate fields, and so do public_only and
// include_private; what a pair means together is left to the code that receives the struct.
Result<Commands, CommandLineError> read_docgen(Matches& matches) {
    FieldReader r(matches);
    cmd::Docgen d;
    // The path is declared as required in the table, which is why the plain text reader fits here,
    // while out_dir below may be absent and goes through the optional one.
    d.path = r.text("path");
    // An absent directory stays absent in the struct. The docs/generated fallback named in the
    // help text is not filled in at this point, so a user of the struct has to handle the empty
    // case.
    d.out_dir = r.optional_text("out_dir");
    d.format = r.optional_text("format");
    d.language = r.optional_text("language");
    d.languages = r.optional_text("languages");
    d.no_builtins = r.flag("no_builtins");
    d.emit_ai_tasks = r.flag("emit_ai_tasks");
    d.search_index = r.flag("search_index");
    d.source_links = r.flag("source_links");
    d.source_link_template = r.optional_text("source_link_template");
    d.public_only = r.flag("public_only");
    d.include_private = r.flag("include_private");
    d.fail_on_undocumented = r.flag("fail_on_undocumented");
    d.fail_on_broken_links = r.flag("fail_on_broken_links");
    d.validate_local_anchors = r.flag("validate_local_anchors");
    d.validate_external_links = r.flag("validate_external_links");
    // This is the one number here with a default in the table: without the option the field gets
    // 1500. Removing that default would mean switching to the optional reader as well.
    d.external_link_timeout_ms = r.unsigned_value("external_link_timeout_ms");
    d.external_link_allowlist = r.optional_text("external_link_allowlist");
    d.allow_private_network_links = r.flag("allow_private_network_links");
    // The limits have no default, so they are read as optional. That keeps "no limit given"
    // distinct from a number such as 0, which a plain unsigned field could not express.
    d.max_link_checks = r.optional_unsigned("max_link_checks");
    d.max_external_link_checks = r.optional_unsigned("max_external_link_checks");
    d.max_total_validation_time_ms = r.optional_unsigned("max_total_validation_time_ms");
    d.fail_on_warnings = r.flag("fail_on_warnings");
    d.max_discovery_file_size_bytes = r.optional_unsigned("max_discovery_file_size_bytes");
    d.max_discovery_files = r.optional_unsigned("max_discovery_files");
    d.max_discovery_depth = r.optional_unsigned("max_discovery_depth");
    d.cache_dir = r.optional_text("cache_dir");
    d.zorv_parser_assisted = r.flag("zorv_parser_assisted");
    d.json = r.flag("json");
    // The reads above hand back bare values, so a failed one is not reported where it happens. The
    // reader keeps the error, and finish turns reader and struct together into either the command
    // or that error. Returning the struct directly would lose it.
    return finish<Commands>(r, std::move(d));
}

}  // namespace

// The table has static storage, so the returned span stays valid for the whole run and callers
// need not copy it.
std::span<const CommandSpec> docgen_commands() { return commands; }

// Expects matches.command to point at the matched spec, since it is dereferenced without a test. A
// name other than docgen comes back as an unrecognized-subcommand error instead of a
// default-filled struct.
Result<Commands, CommandLineError> read_docgen_command(Matches& matches) {
    if (matches.command->name == "docgen") return read_docgen(matches);
    return fail(unrecognized_subcommand(matches.command->name));
}

}  // namespace zorv::cli
