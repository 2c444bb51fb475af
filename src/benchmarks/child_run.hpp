#pragma once
// One benchmark child: started with an empty standard input, waited for
// without a time limit, both streams captured up to a limit. The result is
// the text the metric lookup searches, or the message of a child that could
// not start or did not succeed.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/result.hpp"

namespace zorv {

struct BenchmarkChildSettings {
    std::optional<std::string> cwd;  // ours when absent
    std::vector<std::pair<std::string, std::string>> env;  // added to the inherited environment
};

// The text the metric lookup searches: standard output, and after a newline
// standard error when that is not blank. `cut` when the capture limit cut
// either stream, so lines past it are lost.
struct BenchmarkOutput {
    std::string text;
    bool cut = false;
};

// Whether anything is at the path, links followed.
bool benchmark_path_exists(const std::string& path);

Result<BenchmarkOutput, std::string> run_benchmark_command(const std::string& program,
                                                           const std::vector<std::string>& arguments,
                                                           const BenchmarkChildSettings& settings = {});

// A metric failure of that output, told when the limit cut it: "...
// (output exceeded N bytes; metric lines may be lost)".
std::string with_cut_note(std::string message, const BenchmarkOutput& output);

}  // namespace zorv
