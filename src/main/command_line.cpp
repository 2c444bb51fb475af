// The full command line: the table-driven parser over the command tree,
// then the record reader; every refusal ends the process with the
// parser's exit.
#include "main/command_line.hpp"

#include <cstdio>
#include <span>

#include "main/command_help.hpp"
#include "main/command_parser.hpp"
#include "main/diagnostic_output.hpp"

namespace zorv {

namespace {

[[noreturn]] void take_exit(const CommandLineExit& exit) {
    std::fwrite(exit.stdout_text.data(), 1, exit.stdout_text.size(), stdout);
    std::fwrite(exit.stderr_text.data(), 1, exit.stderr_text.size(), stderr);
    exit_process(exit.status);
}

}  // namespace

std::optional<Commands> parse_command_line(const std::vector<std::string>& args) {
    std::span<const std::string> words(args);
    if (!words.empty()) words = words.subspan(1);
    auto parsed = cli::parse_words(cli::root_command(), words);
    if (!parsed) take_exit(parsed.error());
    cli::Matches& root = *parsed;
    if (!root.subcommand || !cli::is_subcommand_name(root.subcommand->command->name)) return std::nullopt;
    auto commands = cli::commands_from_matches(root);
    if (!commands) take_exit(cli::usage_error(commands.error().message));
    return std::move(commands).value();
}

std::string root_help_text() { return cli::render_help(cli::root_command(), "zorv"); }

}  // namespace zorv
