// Process entry of the zorv program: `zorv run ...` is parsed here with the
// small run command line; every command runs on the command-line runner
// thread, and main only waits for it.
#include <csignal>
#include <optional>
#include <string>
#include <vector>

#include "main/cli_runner.hpp"
#include "main/fast_run_cli.hpp"

#ifdef ZORV_MIMALLOC
#include <mimalloc.h>
#endif

int main(int argc, char** argv) {
#ifdef ZORV_MIMALLOC
    // A freed segment (every block of several MiB, such as a grown array's
    // old storage) goes back to the system at once instead of half a second
    // later: growing an array by doubling would otherwise hold each old copy
    // beside the new one. Pages of small blocks keep their delay, which
    // spares text building its page faults. MIMALLOC_SEGMENT_DECOMMIT_DELAY
    // still decides when set.
    mi_option_set_default(mi_option_segment_decommit_delay, 0);
#endif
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
