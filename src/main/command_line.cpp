// The full command line: the table-driven parser over the command tree,
// then the record reader; every refusal ends the process with the
// parser's exit.
#include "main/command_line.hpp"

#include <span>

#include "main/command_help.hpp"
#include "main/command_parser.hpp"

namespace zorv {

namespace {

// The file name of the program path, as help and usage lines show it.
std::string program_name(const std::vector<std::string>& args) {
    if (args.empty() || args.front().empty()) return "zorv";
    const std::string& path = args.front();
    size_t slash = path.find_last_of('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    return name.empty() ? "zorv" : name;
}

}  // namespace

std::optional<Commands> parse_command_line(const std::vector<std::string>& args) {
    std::span<const std::string> words(args);
    if (!words.empty()) words = words.subspan(1);
    auto parsed = cli::parse_words(cli::root_command(), words, program_name(args));
    if (!parsed) take_command_line_exit(parsed.error());
    cli::Matches& root = *parsed;
    if (!root.subcommand || !cli::is_subcommand_name(root.subcommand->command->name)) return std::nullopt;
    auto commands = cli::commands_from_matches(root);
    if (!commands) take_command_line_exit(cli::usage_error(commands.error().message));
    return std::move(commands).value();
}

std::string root_help_text(const std::vector<std::string>& args) {
    return cli::render_help(cli::root_command(), program_name(args));
}

}  // namespace zorv
