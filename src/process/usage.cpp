// Process usage from getrusage(RUSAGE_SELF).
#include "process/usage.hpp"

#include <sys/resource.h>

#include <cerrno>

#include "files/plain_io.hpp"

namespace zorv {

Result<ProcessUsage, std::string> read_process_usage() {
    struct rusage usage {};
    if (::getrusage(RUSAGE_SELF, &usage) != 0) return fail(io_error_text(errno));
    ProcessUsage out;
    double micros = static_cast<double>(usage.ru_utime.tv_usec) + static_cast<double>(usage.ru_stime.tv_usec);
    double seconds = static_cast<double>(usage.ru_utime.tv_sec) + static_cast<double>(usage.ru_stime.tv_sec);
    out.cpu_seconds = micros / 1000000.0 + seconds;
    // The kernel reports the peak in KiB.
    out.peak_rss_bytes = static_cast<uint64_t>(usage.ru_maxrss) * 1024;
    return out;
}

}  // namespace zorv
