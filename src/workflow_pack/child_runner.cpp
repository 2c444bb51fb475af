// The child runner over the process runner's stepped mode: the process
// runner owns spawning and the output pumps; this file words the messages
// and turns captured bytes into cut text.
#include "workflow_pack/child_runner.hpp"

#include <algorithm>

#include "process/runner.hpp"
#include "support/utf8_text.hpp"

namespace zorv {

namespace {

constexpr std::string_view kMarker = "\n... (output truncated)";
// What a stream may hold in memory before it is cut, whatever the caller's limits.
constexpr uint64_t kKeptBytesPerStream = 8u << 20;
constexpr uint64_t kStepMs = 100;

// Program, a blank, the arguments joined by blanks: with none it ends in the blank.
std::string command_line_of(const std::string& program, const std::vector<std::string>& arguments) {
    std::string line = program + " ";
    for (size_t i = 0; i < arguments.size(); ++i) {
        if (i > 0) line += ' ';
        line += arguments[i];
    }
    return line;
}

// Seconds as "30s"; a limit of 0 reads "0ns".
std::string compact_seconds(uint64_t seconds) { return seconds == 0 ? "0ns" : std::to_string(seconds) + "s"; }

// Callers see the runner's stage in our own words.
std::string failure_message(const ProcessRunFailure& failure, const std::string& line) {
    switch (failure.stage) {
    case ProcessFailureStage::Spawn: return "Failed to spawn '" + line + "': " + failure.reason;
    case ProcessFailureStage::Status: return "Failed to check status of '" + line + "': " + failure.reason;
    case ProcessFailureStage::Collect: return "Failed to wait on '" + line + "': " + failure.reason;
    }
    return failure.message;
}

// The largest character boundary of `text` not beyond `limit`.
size_t boundary_at_most(std::string_view text, size_t limit) {
    size_t cut = std::min(limit, text.size());
    while (cut > 0 && cut < text.size() && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return cut;
}

}  // namespace

TruncatedText truncate_output(std::string_view text, size_t max_bytes, size_t max_lines) {
    std::vector<std::string_view> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        std::string_view line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (end != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    if (lines.size() > max_lines) {
        std::string kept;
        for (size_t i = 0; i < max_lines; ++i) {
            if (i > 0) kept += '\n';
            kept += lines[i];
        }
        kept += kMarker;
        return {std::move(kept), true};
    }
    if (text.size() > max_bytes) {
        std::string kept(text.substr(0, boundary_at_most(text, max_bytes)));
        kept += kMarker;
        return {std::move(kept), true};
    }
    return {std::string(text), false};
}

Result<CommandRunOutput, std::string> run_process_with_timeout(const std::string& program,
                                                               const std::vector<std::string>& arguments,
                                                               uint64_t timeout_seconds, size_t max_bytes,
                                                               size_t max_lines, const ChildEnvironment& extra_env,
                                                               bool stop_past_max_bytes) {
    auto start = std::chrono::steady_clock::now();
    CommandRunOutput output;
    output.command_line = command_line_of(program, arguments);
    PreparedCommand command{program, arguments, false};
    ProcessOptions options;
    options.stepped = true;
    options.step_ms = kStepMs;
    options.timeout_ms = std::min<uint64_t>(timeout_seconds, uint64_t{1} << 40) * 1000;
    options.max_output_bytes = kKeptBytesPerStream;
    options.env = extra_env;
    if (stop_past_max_bytes) options.stdout_stop_bytes = max_bytes;
    auto ran = run_command_with_timeout(command, options, std::nullopt, output.command_line);
    if (!ran) return fail(failure_message(ran.error(), output.command_line));
    if (ran->timed_out) {
        return fail("Command '" + output.command_line + "' timed out after " + compact_seconds(timeout_seconds));
    }
    output.duration = std::max(std::chrono::steady_clock::duration::zero(), std::chrono::steady_clock::now() - start);
    TruncatedText out = truncate_output(lossy_utf8_text(ran->stdout_bytes), max_bytes, max_lines);
    TruncatedText err = truncate_output(lossy_utf8_text(ran->stderr_bytes), max_bytes, max_lines);
    output.stdout = std::move(out.text);
    output.stderr = std::move(err.text);
    output.stdout_truncated = out.truncated || ran->stdout_truncated;
    output.stderr_truncated = err.truncated || ran->stderr_truncated;
    if (ran->exit_code >= 0) output.exit_code = static_cast<int32_t>(ran->exit_code);
    output.success = output.exit_code == 0;
    return output;
}

}  // namespace zorv
