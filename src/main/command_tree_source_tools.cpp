// `format` and `lint`: the two source tools that work on one file.
#include <array>

#include "main/command_tree.hpp"
#include "main/parsed_command.hpp"
#include "source_tools/formatter.hpp"

namespace zorv::cli {

namespace {

// The first word of each entry is the id that read_format asks for, so a renamed id must change in
// both places. The defaults are texts, converted like a typed word, and they repeat the 4 and 100
// that cmd::Format starts with.
constexpr std::array<ArgSpec, 7> format_args{{
    positional("file", ValueKind::Path, "Path to the .zorv file").as_required(),
    option("indent", ValueKind::Size, "Indentation width (spaces)").with_default("4"),
    option("line_length", ValueKind::Size, "Maximum preferred line length").with_default("100"),
    flag("no_sort_imports", "Disable import sorting"),
    flag("check", "Check if formatting changes are required"),
    flag("write", "Write formatted output back to file"),
    flag("json", "Print formatter result as JSON"),
}};

constexpr std::array<ArgSpec, 3> lint_args{{
    positional("file", ValueKind::Path, "Path to the .zorv file").as_required(),
    flag("fix", "Apply safe autofixes"),
    flag("json", "Print lint issues as JSON"),
}};

// Each name must also have a branch in read_source_tool_command, or a command found in this table
// would end there as unrecognized.
constexpr std::array<CommandSpec, 2> commands{{
    {.name = "format", .about = "Format a Zorv source file", .args = format_args},
    {.name = "lint", .about = "Lint a Zorv source file", .args = lint_args},
}};

// Copies the matched values into a cmd::Format through one FieldReader. Errors collect in the
// reader, so the fields are read without a check after each, and finish turns reader and record
// into the result.
Result<Commands, CommandLineError> read_format(Matches& matches) {
    FieldReader r(matches);
    cmd::Format format;
    format.file = r.text("file");
    format.indent = r.unsigned_value("indent");
    format.line_length = r.unsigned_value("line_length");
    format.no_sort_imports = r.flag("no_sort_imports");
    format.check = r.flag("check");
    format.write = r.flag("write");
    format.json = r.flag("json");
    // The limit is tested only when no read has failed, so an earlier error is the one reported
    // and not a complaint about a meaningless width. A width equal to kMaxIndentWidth passes.
    if (!r.error() && format.indent > kMaxIndentWidth) {
        return fail(CommandLineError{CommandLineErrorKind::InvalidValue,
                                     "--indent: '" + std::to_string(format.indent) +
                                         "' exceeds the widest indentation (" + std::to_string(kMaxIndentWidth) + ")"});
    }
    return finish<Commands>(r, std::move(format));
}

Result<Commands, CommandLineError> read_lint(Matches& matches) {
    FieldReader r(matches);
    cmd::Lint lint;
    lint.file = r.text("file");
    lint.fix = r.flag("fix");
    lint.json = r.flag("json");
    return finish<Commands>(r, std::move(lint));
}

}  // namespace

std::span<const CommandSpec> source_tool_commands() { return commands; }

// Dispatches on the name of the matched command, so matches.command must be set before the call.
Result<Commands, CommandLineError> read_source_tool_command(Matches& matches) {
    std::string_view name = matches.command->name;
    if (name == "format") return read_format(matches);
    if (name == "lint") return read_lint(matches);
    return fail(unrecognized_subcommand(name));
}

}  // namespace zorv::cli
