// The root command and its subcommands, built with CLI11. This is the only
// translation unit that sees the parser library.
#include "main/command_line.hpp"

#include <CLI/CLI.hpp>
#include <iostream>

#include "main/diagnostic_output.hpp"
#include "main/run_options.hpp"

namespace zorv {

namespace {

constexpr const char* version_text = "zorv 1.8.2";

CLI::App* add_run(CLI::App& root, cmd::Run& run) {
    auto* sub = root.add_subcommand("run", "Run a Zorv script file");
    add_run_options(*sub, run.args);
    return sub;
}

CLI::App* add_check(CLI::App& root, cmd::Check& check) {
    auto* sub = root.add_subcommand(
        "check", "Validate Zorv source (lex/parse/compile) without executing the program");
    sub->add_option("FILE", check.file, "Path to the .zorv file")->required()->type_name("");
    auto* quiet =
        sub->add_flag("-q,--quiet", check.quiet, "Suppress success output (failures still print diagnostics)");
    auto* verbose = sub->add_flag("-v,--verbose", check.verbose, "Print expanded success summary");
    quiet->excludes(verbose);
    verbose->excludes(quiet);
    sub->add_flag("--json", check.json, "Print validation result as JSON");
    return sub;
}

// Help and version go to stdout with status 0; every other parse error
// prints the parser's message on stderr and ends with status 2.
[[noreturn]] void exit_with_parse_error(CLI::App& app, const CLI::ParseError& error) {
    int code = app.exit(error, std::cout, std::cerr);
    exit_process(code == 0 ? 0 : 2);
}

}  // namespace

std::optional<Commands> parse_command_line(const std::vector<std::string>& args) {
    CLI::App app{"Zorv: A modern programming language", "zorv"};
    app.set_version_flag("-V,--version", version_text);
    app.require_subcommand(0, 1);

    cmd::Run run;
    auto* run_command = add_run(app, run);
    cmd::Check check;
    auto* check_command = add_check(app, check);

    std::vector<const char*> argv;
    argv.reserve(args.size());
    for (const auto& arg : args) argv.push_back(arg.c_str());
    try {
        app.parse(static_cast<int>(argv.size()), argv.data());
    } catch (const CLI::ParseError& error) {
        exit_with_parse_error(app, error);
    }

    if (run_command->parsed()) return Commands{run};
    if (check_command->parsed()) return Commands{check};
    std::cout << app.help();
    return std::nullopt;
}

}  // namespace zorv
