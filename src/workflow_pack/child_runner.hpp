#pragma once
// One runner for the children of pack commands, doctor profiles and doctor
// probes: no shell, inherited environment and working directory, the limit
// counted in 100 ms steps, SIGKILL to the child's process group at the limit
// and when the child exits, each captured stream cut to a byte and a line
// limit. It never prints.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/result.hpp"

namespace zorv {

struct CommandRunOutput {
    std::string command_line;  // "{program} {arguments joined by spaces}"
    std::string stdout;
    std::string stderr;
    std::optional<int32_t> exit_code;  // absent when a signal ended the child
    std::chrono::nanoseconds duration{0};
    bool success = false;
    bool stdout_truncated = false;
    bool stderr_truncated = false;
};

struct TruncatedText {
    std::string text;
    bool truncated = false;
};

// Extra variables set for the child on top of the inherited environment.
using ChildEnvironment = std::vector<std::pair<std::string, std::string>>;

// Starts, watches and collects one child; blocks the calling thread. The
// failure is a one-line message naming the command line. With
// `stop_past_max_bytes`, a stdout longer than `max_bytes` ends the child
// there (stdout truncated) instead of being read to its end.
Result<CommandRunOutput, std::string> run_process_with_timeout(const std::string& program,
                                                               const std::vector<std::string>& arguments,
                                                               uint64_t timeout_seconds, size_t max_bytes,
                                                               size_t max_lines, const ChildEnvironment& extra_env = {},
                                                               bool stop_past_max_bytes = false);

// The text cut to `max_lines` lines or else to `max_bytes` bytes at a
// character boundary, with the truncation marker when cut.
TruncatedText truncate_output(std::string_view text, size_t max_bytes, size_t max_lines);

}  // namespace zorv
