#pragma once
// Runs one external program to completion: by default (for natives) the
// child leads a new session with both output streams piped to output pumps,
// and the caller's thread waits on it in 10 ms steps, killing the child's
// whole process group at the deadline or on cancellation; without a
// deadline it waits until the child ends or the run is cancelled. The
// inherited-streams mode hands the child our output streams. The stepped mode
// puts the child in a process group of its own with our terminal, counts
// fixed steps as the limit and ends the group with the child.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "interpreter/channels.hpp"
#include "support/result.hpp"

namespace zorv {

struct ProcessOptions {
    std::optional<std::string> cwd;
    uint64_t timeout_ms = 30000;
    uint64_t max_output_bytes = 1048576;  // per stream
    bool inherit_env = true;
    std::optional<std::vector<std::string>> env_allow;
    std::vector<std::string> env_deny;
    std::vector<std::pair<std::string, std::string>> env;
    std::optional<ChannelSender> stream_channel;
    std::optional<std::string> stream_stdout_path;
    std::optional<std::string> stream_stderr_path;
    std::vector<std::string> redact_values;
    std::optional<std::string> cancel_file;
    std::optional<std::string> stdin_bytes;
    // Stepped mode: a process group of its own in our session, given the
    // terminal's foreground while it runs; count `step_ms` sleeps (a step
    // ends early when the child or a pump ends) against the limit, also
    // while the pipes are still read after the exit; SIGKILL to the whole
    // group at the limit and as soon as the child has exited, so nothing
    // it started in the background outlives the run.
    bool stepped = false;
    uint64_t step_ms = 100;
    // Ends the run once stdout passes this many bytes (kept, instead of
    // `max_output_bytes`): the child's group is killed, stdout is truncated.
    std::optional<uint64_t> stdout_stop_bytes;
    // Waits for the child however long it runs (`timeout_ms` unused).
    bool no_deadline = false;
    // Keeps every byte of both streams (`max_output_bytes` unused).
    bool uncapped_output = false;
    // The child writes to our own standard output and error; nothing is
    // captured, streamed or redacted.
    bool inherit_streams = false;
};

struct PreparedCommand {
    std::string program;  // searched in the child's PATH when it has no slash
    std::vector<std::string> arguments;
    bool stdin_null = false;  // standard input on the null device instead of the caller's
};

struct ProcessRunOutcome {
    std::string stdout_bytes;
    std::string stderr_bytes;
    int64_t exit_code = -1;  // the exit status, or -1 when a signal ended the child
    bool success = false;    // wait status 0, neither timed out nor cancelled
    bool timed_out = false;
    bool cancelled = false;
    bool stdout_truncated = false;
    bool stderr_truncated = false;
};

// Which stage of a run failed, so that callers can word their own message.
enum class ProcessFailureStage { Spawn, Status, Collect };

struct ProcessRunFailure {
    std::string message;  // complete, naming the label
    int spawn_error = 0;  // the errno when spawning failed, else 0
    ProcessFailureStage stage = ProcessFailureStage::Spawn;
    std::string reason;  // the operating system's text alone
};

Result<ProcessRunOutcome, ProcessRunFailure> run_command_with_timeout(const PreparedCommand& command,
                                                                      const ProcessOptions& options,
                                                                      const std::optional<std::string>& stdin_bytes,
                                                                      const std::string& label);

}  // namespace zorv
