// Stages run through the shared child runner: the child leads a session of
// its own, so at the limit its whole process group is killed and reading
// stops, even when a grandchild still holds a pipe; each stream keeps at
// most 64 MiB.
#include "ecosystem_golden_path/stage_runner.hpp"

#include <cstdint>

#include "process/env.hpp"
#include "process/runner.hpp"
#include "support/utf8_text.hpp"

namespace zorv {

namespace {

constexpr uint64_t kStreamCapBytes = uint64_t{64} << 20;

// PATH and HOME as this process has them, then the stage's variables.
std::vector<std::pair<std::string, std::string>> stage_environment(
    const std::vector<std::pair<std::string, std::string>>& extra_env) {
    std::vector<std::pair<std::string, std::string>> env;
    for (const char* name : {"PATH", "HOME"}) {
        if (auto value = env_get(name)) env.emplace_back(name, std::move(*value));
    }
    env.insert(env.end(), extra_env.begin(), extra_env.end());
    return env;
}

}  // namespace

StageCommandOutcome run_stage_command(const std::string& program, const std::vector<std::string>& args,
                                      const std::string& working_directory, std::chrono::seconds time_limit,
                                      const std::vector<std::pair<std::string, std::string>>& extra_env) {
    const auto start = std::chrono::steady_clock::now();
    ProcessOptions options;
    options.cwd = working_directory;
    options.timeout_ms = static_cast<uint64_t>(std::chrono::milliseconds(time_limit).count());
    options.max_output_bytes = kStreamCapBytes;
    options.inherit_env = false;
    options.env = stage_environment(extra_env);
    auto run = run_command_with_timeout(PreparedCommand{program, args, false}, options, std::nullopt, program);
    StageCommandOutcome outcome;
    if (run) {
        outcome.stdout_text = lossy_utf8_text(run->stdout_bytes);
        outcome.stderr_text = lossy_utf8_text(run->stderr_bytes);
        outcome.timed_out = run->timed_out;
        if (!run->timed_out && run->exit_code >= 0) outcome.exit_code = static_cast<int32_t>(run->exit_code);
    } else {
        // Only the system's reason: the stage record already names the program.
        outcome.stderr_text = run.error().reason;
    }
    outcome.duration = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start);
    return outcome;
}

}  // namespace zorv
