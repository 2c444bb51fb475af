#pragma once
// `zorv bench-ssg`: runs the static-site benchmark scripts as children
// (warm-ups, then the measured runs), checks that the Zorv and Python
// builds agree, and prints the statistics report.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "benchmarks/ssg/stats.hpp"
#include "main/commands.hpp"
#include "support/result.hpp"

namespace zorv {

// The exit status; the report or the error is already printed.
int run_bench_ssg_command(const cmd::BenchSsg& options);

struct SsgRunSetup {
    std::string executable;
    std::string zorv_script;
    std::optional<std::string> python_script;  // only with --compare-python
    std::string python;
    std::optional<std::string> tmp_dir;
    bool profile_async = false;
};

Result<std::vector<SsgRunMetrics>, std::string> run_ssg_measured_runs(const SsgRunSetup& setup, uint64_t warmup_runs,
                                                                      uint64_t runs);
Result<SsgRunMetrics, std::string> run_ssg_once(const SsgRunSetup& setup);

// The nearest directory above the script that holds "CMakeLists.txt" or
// "tmp"; the working directory when none does.
std::string ssg_workspace_root(const std::string& absolute_script);

}  // namespace zorv
