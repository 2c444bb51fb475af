// Over the shared process runner: the child leads its own session, so
// Ctrl+C ends it together with whatever it started.
#include "benchmarks/child_run.hpp"

#include <sys/stat.h>

#include <cstdint>
#include <limits>

#include "builtins/numbers.hpp"
#include "process/runner.hpp"
#include "support/utf8_text.hpp"

namespace zorv {

namespace {

// Scripts print a few metric lines; the cap only bounds a runaway child.
constexpr uint64_t kKeptBytesPerStream = uint64_t{256} << 20;

// A negative exit code stands for no code at all: 3 gives "Some(3)", -1 gives "None".
std::string status_text(const ProcessRunOutcome& outcome) {
    return outcome.exit_code >= 0 ? "Some(" + std::to_string(outcome.exit_code) + ")" : "None";
}

}  // namespace

bool benchmark_path_exists(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0;
}

// Output text is returned only for a child that succeeded with exit code 0. Otherwise the captured
// output goes into the error message, so the script's own complaint is not lost.
Result<BenchmarkOutput, std::string> run_benchmark_command(const std::string& program,
                                                           const std::vector<std::string>& arguments,
                                                           const BenchmarkChildSettings& settings) {
    ProcessOptions options;
    options.cwd = settings.cwd;
    options.timeout_ms = std::numeric_limits<uint64_t>::max();
    options.max_output_bytes = kKeptBytesPerStream;
    options.env = settings.env;
    auto ran = run_command_with_timeout(PreparedCommand{program, arguments, true}, options, std::nullopt, program);
    if (!ran) {
        const ProcessRunFailure& failure = ran.error();
        // A child that could not start is worded here with the program name; failures at other
        // stages already carry a complete message.
        if (failure.stage == ProcessFailureStage::Spawn) {
            return fail("Failed to run '" + program + "': " + failure.reason);
        }
        return fail(failure.message);
    }
    std::string output = lossy_utf8_text(ran->stdout_bytes);
    std::string errors = lossy_utf8_text(ran->stderr_bytes);
    // The newline keeps the streams' lines apart: "A=1" followed directly by "B=2" would read as
    // key A with value "1B=2". Standard output comes first, so its line wins when both streams
    // hold the same key.
    if (!trim_unicode_space(errors).empty()) {
        output += '\n';
        output += errors;
    }
    if (!ran->success || ran->exit_code != 0) {
        return fail("Command '" + program + "' failed with status " + status_text(*ran) + ":\n" + output);
    }
    return BenchmarkOutput{std::move(output), ran->stdout_truncated || ran->stderr_truncated};
}

// Leaves the message as it is when nothing was cut; otherwise it names the per-stream limit, 256
// << 20 = 268435456 bytes.
std::string with_cut_note(std::string message, const BenchmarkOutput& output) {
    if (!output.cut) return message;
    return message + " (output exceeded " + std::to_string(kKeptBytesPerStream) + " bytes; metric lines may be lost)";
}

}  // namespace zorv
