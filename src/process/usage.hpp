#pragma once
// What the process has used so far, as the operating system reports it:
// read by process_usage, the driver's runtime measurements and `profile`.
#include <cstdint>
#include <string>

#include "support/result.hpp"

namespace zorv {

struct ProcessUsage {
    double cpu_seconds = 0;       // user plus system, all threads
    uint64_t peak_rss_bytes = 0;  // the largest resident set so far
};

// The usage of the calling process, or the system error's text.
Result<ProcessUsage, std::string> read_process_usage();

// The resident set of the calling process now, in bytes, or the error's text.
Result<uint64_t, std::string> read_resident_bytes();

}  // namespace zorv
