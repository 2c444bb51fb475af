// Starting and joining the command-line runner thread.
#include "main/cli_runner.hpp"

#include <cstdio>
#include <cstring>

#include "main/command_runner.hpp"
#include "main/runner_thread.hpp"

namespace zorv {

int run_on_cli_runner(std::optional<Commands> preparsed, std::vector<std::string> args) {
    // The lambda borrows preparsed and args from this frame, which holds only because the call
    // returns after the thread has ended.
    auto end = run_on_named_thread("zorv-cli-runner", RUNNER_STACK_BYTES,
                                   [&] { run_command(std::move(preparsed), args); });
    if (!end) {
        // The error is an errno value, so strerror can word it.
        std::fprintf(stderr, "Error: failed to initialize CLI runner: %s\n", std::strerror(end.error()));
        return 1;
    }
    return *end == ThreadEnd::Crashed ? 101 : 0;
}

}  // namespace zorv
