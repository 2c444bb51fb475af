// Process entry of the zorv program: `zorv run ...` is parsed here with the
// small run command line; every command runs on the command-line runner
// thread, and main only waits for it.
#include <csignal>
#include <optional>
#include <string>
#include <vector>

#include "main/cli_runner.hpp"
#include "main/fast_run_cli.hpp"

int main(int argc, char** argv) {
    // A reader that goes away (`zorv run x.zorv | head -1`) makes writes
    // fail instead of killing the process.
    std::signal(SIGPIPE, SIG_IGN);

    std::vector<std::string> args(argv, argv + argc);
    std::optional<zorv::Commands> preparsed;
    if (args.size() >= 2 && args[1] == "run") {
        std::vector<std::string> run_args;
        run_args.reserve(args.size() - 1);
        run_args.push_back(args[0]);
        run_args.insert(run_args.end(), args.begin() + 2, args.end());
        preparsed = zorv::Commands{zorv::cmd::Run{zorv::read_fast_run_command_line(run_args)}};
    }
    return zorv::run_on_cli_runner(std::move(preparsed), std::move(args));
}
