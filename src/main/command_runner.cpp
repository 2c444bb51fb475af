// Dispatch from the parsed command to the arm that executes it.
#include "main/command_runner.hpp"

#include "main/check_command.hpp"
#include "main/command_line.hpp"
#include "main/run_command.hpp"

namespace zorv {

namespace {

struct Dispatch {
    void operator()(const cmd::Run& run) const { run_run_command(run.args); }
    void operator()(const cmd::Check& args) const { run_check_command(args); }
};

}  // namespace

void run_command(std::optional<Commands> preparsed, const std::vector<std::string>& args) {
    std::optional<Commands> command = preparsed ? std::move(preparsed) : parse_command_line(args);
    if (!command) return;  // the help was printed
    std::visit(Dispatch{}, *command);
}

}  // namespace zorv
