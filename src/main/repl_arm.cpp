// The repl arm: an editor that cannot start ends with status 4; however
// the session ends, the command ends with status 0.
#include <cstdio>
#include <string>

#include "main/diagnostic_output.hpp"
#include "main/tool_commands.hpp"
#include "source_tools/repl/repl_session.hpp"

namespace zorv {

void run_repl_arm(const cmd::Repl&) {
    auto session = create_repl_editor();
    if (!session) {
        std::string line = "Failed to start REPL: " + session.error() + "\n";
        std::fwrite(line.data(), 1, line.size(), stderr);
        exit_process(4);
    }
    run_repl(*session);
    session = fail(std::string());
    exit_process(0);
}

}  // namespace zorv
