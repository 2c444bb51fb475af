// `zorv run ...`: the table parser over the run options alone, then the
// reader the tree's `run` uses too.
#include "main/fast_run_cli.hpp"

#include <cstdio>
#include <span>

#include "main/command_parser.hpp"
#include "main/diagnostic_output.hpp"
#include "main/parsed_command.hpp"

namespace zorv {

// Turns the words after `zorv run` into run settings in two stages: the table parser matches the
// words, then read_run_command_args reads the matches into a record. A failure in either stage
// becomes a CommandLineExit, which the reading wrapper below prints before it ends the process.
Result<RunCommandArgs, CommandLineExit> parse_fast_run_arguments(const std::vector<std::string>& args) {
    std::span<const std::string> words(args);
    // Skips the program path. The guard is needed because subspan(1) on an empty span is
    // undefined.
    if (!words.empty()) words = words.subspan(1);
    auto matches = cli::parse_words(cli::fast_run_command(), words, "zorv run");
    if (!matches) return fail(std::move(matches).error());
    auto run = cli::read_run_command_args(*matches);
    if (!run) return fail(cli::usage_error(run.error().message));
    return std::move(run).value();
}

void take_command_line_exit(const CommandLineExit& exit) {
    std::fwrite(exit.stdout_text.data(), 1, exit.stdout_text.size(), stdout);
    std::fwrite(exit.stderr_text.data(), 1, exit.stderr_text.size(), stderr);
    exit_process(exit.status);
}

RunCommandArgs read_fast_run_command_line(const std::vector<std::string>& args) {
    auto parsed = parse_fast_run_arguments(args);
    // This call never returns, so the value below is taken only after a successful parse.
    if (!parsed) take_command_line_exit(parsed.error());
    return std::move(parsed).value();
}

}  // namespace zorv
