// The one-shot editor queries `lsp-*` and the long-running `lsp` server.
#include <array>

#include "main/command_tree.hpp"
#include "main/parsed_command.hpp"

namespace zorv::cli {

namespace {

// Shared by the seven one-shot queries, so the required file argument has one key and one help
// text. The readers below rely on the key "file".
constexpr ArgSpec file_arg = positional("file", ValueKind::Path, "Path to the .zorv file").as_required();

// Builds the line option with a help text of the caller's choosing, while key, kind and the
// required mark stay fixed. Being constexpr, it can be called inside the constant tables below.
constexpr ArgSpec line_arg(std::string_view help) { return option("line", ValueKind::Size, help).as_required(); }
// Counterpart of line_arg for the column. The fixed key "column" is what lets one template read
// several queries.
constexpr ArgSpec column_arg(std::string_view help) {
    return option("column", ValueKind::Size, help).as_required();
}

constexpr std::array<ArgSpec, 4> complete_args{{
    file_arg,
    line_arg("1-based line number for the completion request"),
    column_arg("1-based column number for the completion request"),
    flag("json", "Print completion items as JSON"),
}};

constexpr std::array<ArgSpec, 4> definition_args{{
    file_arg,
    line_arg("1-based line number for the definition request"),
    column_arg("1-based column number for the definition request"),
    flag("json", "Print definition result as JSON"),
}};

// include_definition starts out as "true", so a query that does not mention it still asks for the
// definition location. This extra entry is why the command has its own reader.
constexpr std::array<ArgSpec, 5> references_args{{
    file_arg,
    line_arg("1-based line number for the references request"),
    column_arg("1-based column number for the references request"),
    flag("include_definition", "Include definition location in results").with_default("true"),
    flag("json", "Print references as JSON"),
}};

constexpr std::array<ArgSpec, 4> hover_args{{
    file_arg,
    line_arg("1-based line number for the hover request"),
    column_arg("1-based column number for the hover request"),
    flag("json", "Print hover info as JSON"),
}};

constexpr std::array<ArgSpec, 2> diagnostics_args{{file_arg, flag("json", "Print diagnostics as JSON")}};

// new_name is required like the position, so a rename without a target name is meant to be refused
// during parsing and the reader can use the plain text call.
constexpr std::array<ArgSpec, 5> rename_args{{
    file_arg,
    line_arg("1-based line number for the rename request"),
    column_arg("1-based column number for the rename request"),
    option("new_name", ValueKind::Text, "New symbol name").as_required(),
    flag("json", "Print rename result as JSON"),
}};

constexpr std::array<ArgSpec, 2> code_actions_args{{file_arg, flag("json", "Print code actions as JSON")}};

// The server takes no file or position. Its request timeout has a default of 5000 milliseconds, so
// the field is a plain number and not an optional one.
constexpr std::array<ArgSpec, 2> lsp_args{{
    flag("deterministic_logs", "Emit deterministic request/response logs to stderr for debugging"),
    option("request_timeout_ms", ValueKind::U64, "Timeout budget in milliseconds for a single LSP request")
        .with_default("5000"),
}};

// Every name here has a matching test in read_language_server_command. A command added to this
// table alone would be listed but end in the unrecognized-subcommand error.
constexpr std::array<CommandSpec, 8> commands{{
    {.name = "lsp-complete",
     .about = "Return completion candidates for LSP/autocomplete integration",
     .args = complete_args},
    {.name = "lsp-definition",
     .about = "Return go-to-definition location for an identifier under cursor",
     .args = definition_args},
    {.name = "lsp-references",
     .about = "Return all references for the identifier under cursor",
     .args = references_args},
    {.name = "lsp-hover", .about = "Return hover information for the identifier under cursor", .args = hover_args},
    {.name = "lsp-diagnostics",
     .about = "Return diagnostics for source code at editor refresh time",
     .args = diagnostics_args},
    {.name = "lsp-rename", .about = "Rename the symbol under cursor and return edits", .args = rename_args},
    {.name = "lsp-code-actions",
     .about = "Return quick-fix code actions based on diagnostics",
     .args = code_actions_args},
    {.name = "lsp",
     .about = "Launch Zorv as a long-running Language Server Protocol server (JSON-RPC over stdio)",
     .args = lsp_args},
}};

// Serves completion, definition and hover, whose argument lists share the keys file, line, column
// and json. A Query type has to offer members with those names and be convertible to Commands; a
// command with further arguments needs its own reader, or they would be dropped without notice.
template <typename Query>
Result<Commands, CommandLineError> read_position_query(Matches& matches) {
    FieldReader r(matches);
    Query query;
    query.file = r.text("file");
    query.line = r.unsigned_value("line");
    query.column = r.unsigned_value("column");
    query.json = r.flag("json");
    // Commands is named explicitly because the result type differs from the struct passed in. That
    // gives the readers one common return type, which the dispatcher below can hand straight back.
    return finish<Commands>(r, std::move(query));
}

// Repeats the position reads instead of calling read_position_query, since that template finishes
// the command itself and leaves no place to add include_definition.
Result<Commands, CommandLineError> read_references(Matches& matches) {
    FieldReader r(matches);
    cmd::LspReferences query;
    query.file = r.text("file");
    query.line = r.unsigned_value("line");
    query.column = r.unsigned_value("column");
    query.include_definition = r.flag("include_definition");
    query.json = r.flag("json");
    return finish<Commands>(r, std::move(query));
}

// For queries about a whole file: diagnostics and code actions. It asks for no line or column,
// because those keys are not declared in the two argument lists.
template <typename Query>
Result<Commands, CommandLineError> read_file_query(Matches& matches) {
    FieldReader r(matches);
    Query query;
    query.file = r.text("file");
    query.json = r.flag("json");
    return finish<Commands>(r, std::move(query));
}

// The position query plus the new name. The name is taken over as text; whether it is a valid
// identifier is not examined here.
Result<Commands, CommandLineError> read_rename(Matches& matches) {
    FieldReader r(matches);
    cmd::LspRename rename;
    rename.file = r.text("file");
    rename.line = r.unsigned_value("line");
    rename.column = r.unsigned_value("column");
    rename.new_name = r.text("new_name");
    rename.json = r.flag("json");
    return finish<Commands>(r, std::move(rename));
}

Result<Commands, CommandLineError> read_lsp(Matches& matches) {
    FieldReader r(matches);
    cmd::Lsp lsp;
    lsp.deterministic_logs = r.flag("deterministic_logs");
    lsp.request_timeout_ms = r.unsigned_value("request_timeout_ms");
    // The struct is passed without a move. The two fields set here are a switch and a number, so
    // there is nothing costly to hand over.
    return finish<Commands>(r, lsp);
}

}  // namespace

// Gives out a view of the constant table, not a copy. The order of entries is the order in which
// callers see the commands.
std::span<const CommandSpec> language_server_commands() { return commands; }

// Picks the reader by the name of the matched spec. For the templates the type argument decides
// which command comes out: lsp-complete and lsp-hover run the same reads but yield different
// structs.
Result<Commands, CommandLineError> read_language_server_command(Matches& matches) {
    std::string_view name = matches.command->name;
    if (name == "lsp-complete") return read_position_query<cmd::LspComplete>(matches);
    if (name == "lsp-definition") return read_position_query<cmd::LspDefinition>(matches);
    if (name == "lsp-references") return read_references(matches);
    if (name == "lsp-hover") return read_position_query<cmd::LspHover>(matches);
    if (name == "lsp-diagnostics") return read_file_query<cmd::LspDiagnostics>(matches);
    if (name == "lsp-rename") return read_rename(matches);
    if (name == "lsp-code-actions") return read_file_query<cmd::LspCodeActions>(matches);
    // The comparison covers the whole string, so "lsp" does not catch "lsp-hover" and the order of
    // these tests does not matter.
    if (name == "lsp") return read_lsp(matches);
    return fail(unrecognized_subcommand(name));
}

}  // namespace zorv::cli
