/*
 * Turns a run request into a call of the process runner and the runner's result into an outcome
 * with decoded text. zorv_run_request prepares requests that start this same executable, and
 * callers may adjust the environment, redactions and label before passing them to run_child. A
 * child that starts and exits with a nonzero status is still a successful result here, so callers
 * must check `success` themselves.
 */
#include "agent_project/child_run.hpp"

#include "builtins/numbers.hpp"
#include "files/confined_path.hpp"
#include "process/runner.hpp"
#include "support/current_executable.hpp"
#include "support/utf8_text.hpp"

namespace zorv {

namespace {

std::string decoded(const std::string& bytes) { return std::string(trim_unicode_space(lossy_utf8_text(bytes))); }

}  // namespace

AgentResult<ChildRunOutcome> run_child(const ChildRunRequest& request) {
    // A child on our streams also reads our input: it may ask the user.
    bool stdin_null = !request.stdin_bytes && !request.inherit_streams;
    // Standard input has three cases: given bytes are fed to the child, inherited streams leave it
    // ours, and otherwise it is null.
    PreparedCommand command{request.program, request.arguments, stdin_null};
    ProcessOptions options;
    options.cwd = request.cwd;
    options.no_deadline = true;
    options.uncapped_output = true;
    options.inherit_streams = request.inherit_streams;
    options.env = request.env;
    options.env_deny = request.env_remove;
    options.redact_values = request.redact_values;
    // An empty label falls back to the program, so runner messages can still name the child.
    std::string label = request.label.empty() ? request.program : request.label;
    auto ran = run_command_with_timeout(command, options, request.stdin_bytes, label);
    if (!ran) {
        const ProcessRunFailure& failure = ran.error();
        // A nonzero spawn_error is an operating system error number; zero means the runner
        // describes the failure in `reason`.
        std::string text = failure.spawn_error != 0 ? os_error_text(failure.spawn_error) : failure.reason;
        return agent_fail(std::move(text), 5);
    }
    ChildRunOutcome outcome;
    outcome.success = ran->success;
    outcome.exit_code = ran->exit_code;
    outcome.stdout_text = decoded(ran->stdout_bytes);
    outcome.stderr_text = decoded(ran->stderr_bytes);
    // Moved last, because both the decoding of standard output above and this field need the same
    // bytes.
    outcome.stdout_raw = std::move(ran->stdout_bytes);
    return outcome;
}

AgentResult<std::string> zorv_executable() {
    auto path = current_executable();
    if (!path) return agent_fail(std::move(path).error(), 5);
    return std::move(*path);
}

AgentResult<ChildRunRequest> zorv_run_request(std::vector<std::string> words, std::string cwd) {
    auto program = zorv_executable();
    if (!program) return fail(std::move(program).error());
    ChildRunRequest request;
    request.program = std::move(*program);
    request.arguments.push_back("run");
    request.arguments.insert(request.arguments.end(), words.begin(), words.end());
    request.cwd = std::move(cwd);
    request.label = "zorv run";
    return request;
}

// The reference points into `outcome`, which must outlive its use. Text from run_child is already
// trimmed, so a standard error of blank lines counts as empty.
const std::string& child_failure_text(const ChildRunOutcome& outcome) {
    return outcome.stderr_text.empty() ? outcome.stdout_text : outcome.stderr_text;
}

}  // namespace zorv
