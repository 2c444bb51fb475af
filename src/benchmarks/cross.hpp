#pragma once
// `zorv bench-cross`: the Zorv parallel-map script beside the Python
// process-pool script, each a child; their checksums must agree before
// their timings are compared.
#include <optional>
#include <string>

#include "main/commands.hpp"
#include "support/result.hpp"

namespace zorv {

struct ParallelMapComparison {
    double zorv_parallel_map_ms = 0;
    double python_process_pool_ms = 0;
    std::optional<double> python_serial_ms;
};

// The exit status; the report or the error is already printed.
int run_bench_cross_command(const cmd::BenchCross& options);

Result<ParallelMapComparison, std::string> compare_parallel_map_results(const std::string& executable,
                                                                       const std::string& zorv_script,
                                                                       const std::string& python,
                                                                       const std::string& python_script);

}  // namespace zorv
