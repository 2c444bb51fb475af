// Process entry of the zorv program: every command runs on the command-line
// runner thread; main only waits for it.
#include <string>
#include <vector>

#include "main/cli_runner.hpp"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv, argv + argc);
    return zorv::run_on_cli_runner(std::nullopt, std::move(args));
}
