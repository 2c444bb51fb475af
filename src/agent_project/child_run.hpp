#pragma once
// The one way the agent tooling starts another program: to completion,
// without a time limit, in the project root, with both output streams
// captured whole (or handed our own), decoded and trimmed. Project and pack
// scripts always run in a child `run` of this executable, never in-process.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "agent_project/agent_error.hpp"

namespace zorv {

struct ChildRunRequest {
    std::string program;  // a path, or a name searched in PATH
    std::vector<std::string> arguments;
    std::string cwd;
    std::vector<std::pair<std::string, std::string>> env;  // set over ours
    std::vector<std::string> env_remove;  // of ours, not passed on
    std::vector<std::string> redact_values;  // shown as "[REDACTED]"
    std::optional<std::string> stdin_bytes;  // none: standard input empty
    bool inherit_streams = false;  // our three standard streams instead
    std::string label;  // names the child in runner messages
};

struct ChildRunOutcome {
    bool success = false;  // exited normally with status 0
    int64_t exit_code = -1;  // -1 when a signal ended it
    std::string stdout_text;  // decoded lossily and trimmed
    std::string stderr_text;
    std::string stdout_raw;  // as captured, redactions applied
};

// Runs the child; only a failure to start or wait for it is an error: the
// operating system's text, exit code 5.
AgentResult<ChildRunOutcome> run_child(const ChildRunRequest& request);

// The running executable, or the operating system's text (5).
AgentResult<std::string> zorv_executable();

// A child `run` of this executable: "run" and then `words`.
AgentResult<ChildRunRequest> zorv_run_request(std::vector<std::string> words, std::string cwd);

// The message of a failed child: its trimmed standard error when not
// empty, else its trimmed standard output.
const std::string& child_failure_text(const ChildRunOutcome& outcome);

}  // namespace zorv
