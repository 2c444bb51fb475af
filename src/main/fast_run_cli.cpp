// FastRunCli: a root command holding only the run options.
#include "main/fast_run_cli.hpp"

#include <CLI/CLI.hpp>
#include <sstream>

#include "main/diagnostic_output.hpp"

namespace zorv {

namespace {

constexpr const char* fast_run_version = "zorv 1.8.2";

// The parser's own options come after the run options in the help.
void build_fast_run_cli(CLI::App& app, RunCommandArgs& out) {
    app.set_help_flag();
    add_run_options(app, out);
    app.set_help_flag("-h,--help", "Print help");
    app.set_version_flag("-V,--version", fast_run_version, "Print version");
}

// The words in the parser's order: options first, then `--` so that FILE
// and the script arguments are taken as they are, whatever they look like.
// Without an option's value the parser sees the options alone, so that it
// reports the missing value instead of taking `--` for it. The parser wants
// the words reversed.
std::vector<std::string> parser_words(const RunArgumentSplit& split) {
    std::vector<std::string> words = split.option_words;
    if (split.file && !split.value_missing) {
        words.emplace_back("--");
        words.push_back(*split.file);
        words.insert(words.end(), split.script_args.begin(), split.script_args.end());
    }
    return {words.rbegin(), words.rend()};
}

CommandLineExit parse_exit(CLI::App& app, const CLI::ParseError& error) {
    std::ostringstream out, err;
    int code = app.exit(error, out, err);
    return CommandLineExit{code == 0 ? 0 : 2, out.str(), err.str()};
}

}  // namespace

Result<RunCommandArgs, CommandLineExit> parse_fast_run_arguments(const std::vector<std::string>& args) {
    CLI::App app{"Run a Zorv script file", "zorv run"};
    RunCommandArgs out;
    build_fast_run_cli(app, out);

    std::span<const std::string> words(args);
    if (!words.empty()) words = words.subspan(1);
    RunArgumentSplit split = split_run_arguments(words);
    try {
        if (split.flag_with_value) throw CLI::ArgumentMismatch::FlagOverride(*split.flag_with_value);
        app.parse(parser_words(split));
    } catch (const CLI::ParseError& error) {
        return fail(parse_exit(app, error));
    }
    return out;
}

RunCommandArgs read_fast_run_command_line(const std::vector<std::string>& args) {
    auto parsed = parse_fast_run_arguments(args);
    if (parsed) return std::move(parsed).value();
    const CommandLineExit& exit = parsed.error();
    std::fwrite(exit.stdout_text.data(), 1, exit.stdout_text.size(), stdout);
    std::fwrite(exit.stderr_text.data(), 1, exit.stderr_text.size(), stderr);
    exit_process(exit.status);
}

}  // namespace zorv
