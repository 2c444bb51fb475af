#pragma once
// Runs one external program to completion for a native: the child leads a
// new session with standard input on the null device and both output
// streams piped to reader threads; the caller's thread polls it every
// 10 ms and kills the child's whole process group at the deadline or on
// an interrupt of this process.
#include <cstdint>
#include <string>
#include <vector>

#include "result.hpp"

namespace zorv {

struct CommandRunOptions {
    uint64_t timeout_ms = 30000;
    uint64_t max_output_bytes = 1048576;  // per stream
};

struct CommandRunOutcome {
    std::string stdout_bytes;
    std::string stderr_bytes;
    int64_t exit_code = -1;  // the exit status, or -1 when a signal ended the child
    bool success = false;    // wait status 0, neither timed out nor cancelled
    bool timed_out = false;
    bool cancelled = false;
    bool stdout_truncated = false;
    bool stderr_truncated = false;
};

struct CommandRunFailure {
    bool program_not_found = false;  // spawning failed because the program is not on PATH
    std::string message;             // complete, naming the label
    std::string spawn_error;         // the system's reason when spawning failed
};

// `program` is looked up through PATH; `label` names the run in messages.
Result<CommandRunOutcome, CommandRunFailure> run_command_with_timeout(const std::string& program,
                                                                      const std::vector<std::string>& arguments,
                                                                      const CommandRunOptions& options,
                                                                      const std::string& label);

}  // namespace zorv
