#pragma once
// One benchmark child: started with an empty standard input, waited for
// without a time limit, both streams captured. The result is the text the
// metric lookup searches, or the message of a child that could not start
// or did not succeed.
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

// Whether anything is at the path, links followed.
bool benchmark_path_exists(const std::string& path);

// Standard output, and after a newline standard error when that is not blank.
Result<std::string, std::string> run_benchmark_command(const std::string& program,
                                                       const std::vector<std::string>& arguments,
                                                       const BenchmarkChildSettings& settings = {});

}  // namespace zorv
