#pragma once
// What the parser hands over (Matches: the chosen command with its
// converted values) and the typed record reader built on it.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "main/command_tree.hpp"
#include "main/command_values.hpp"
#include "main/commands.hpp"
#include "support/result.hpp"

namespace zorv::cli {

// One argument's values: the given ones, or its default.
struct ArgMatch {
    const ArgSpec* spec = nullptr;
    std::vector<ParsedValue> values;
    bool given = false;
};

// A parsed command: its arguments in definition order, and the chosen
// nested subcommand or, on the root, an external subcommand's words.
struct Matches {
    const CommandSpec* command = nullptr;
    std::vector<ArgMatch> args;
    std::unique_ptr<Matches> subcommand;
    std::vector<std::string> external;
};

enum class CommandLineErrorKind { MissingSubcommand, UnrecognizedSubcommand, MissingRequiredArgument, InvalidValue };

struct CommandLineError {
    CommandLineErrorKind kind;
    std::string message;
};

// Moves values out of one command's matches as the kind the tree stored.
// The first missing value is kept as the error; reads after it give
// placeholders that the caller throws away.
class FieldReader {
public:
    explicit FieldReader(Matches& matches) : matches_(matches) {}

    bool flag(std::string_view id);
    std::string text(std::string_view id);  // text, path or choice
    std::optional<std::string> optional_text(std::string_view id);
    uint64_t unsigned_value(std::string_view id);  // any integer kind
    std::optional<uint64_t> optional_unsigned(std::string_view id);
    double number(std::string_view id);
    std::optional<double> optional_number(std::string_view id);
    std::vector<std::string> list(std::string_view id);

    const std::optional<CommandLineError>& error() const { return error_; }

private:
    ArgMatch* find(std::string_view id);
    // The single value, or nothing (recording the error when required).
    ParsedValue* single(std::string_view id, bool required);

    Matches& matches_;
    std::optional<CommandLineError> error_;
};

// The chosen nested subcommand of `matches`, or the missing-subcommand
// error.
Result<Matches*, CommandLineError> chosen_subcommand(Matches& matches);
CommandLineError unrecognized_subcommand(std::string_view name);

// The whole record for a command line whose subcommand is one of the 31.
Result<Commands, CommandLineError> commands_from_matches(Matches& root);

// Readers of the carried records, shared by the commands that carry them.
Result<CapabilityArgs, CommandLineError> read_capability_args(Matches& matches);
Result<RunCommandArgs, CommandLineError> read_run_command_args(Matches& matches);

// The record readers, one per command group.
Result<Commands, CommandLineError> read_tool_maintenance_command(Matches& matches);
Result<Commands, CommandLineError> read_run_and_check_command(Matches& matches);
Result<Commands, CommandLineError> read_serve_and_repl_command(Matches& matches);
Result<Commands, CommandLineError> read_test_and_bench_command(Matches& matches);
Result<Commands, CommandLineError> read_source_tool_command(Matches& matches);
Result<Commands, CommandLineError> read_package_command(Matches& matches);
Result<Commands, CommandLineError> read_workflow_command(Matches& matches);
Result<Commands, CommandLineError> read_docgen_command(Matches& matches);
Result<Commands, CommandLineError> read_profiling_command(Matches& matches);
Result<Commands, CommandLineError> read_language_server_command(Matches& matches);
Result<cmd::AgentCommand, CommandLineError> read_agent_command(Matches& matches);

// Ends a reader: the record, or the first error met while filling it.
template <typename Record>
Result<Record, CommandLineError> finish(const FieldReader& reader, Record record) {
    if (reader.error()) return fail(*reader.error());
    return record;
}

}  // namespace zorv::cli
