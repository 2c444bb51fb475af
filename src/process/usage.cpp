// Process usage from getrusage(RUSAGE_SELF), the resident set from
// /proc/self/statm.
#include "process/usage.hpp"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>

#include "files/plain_io.hpp"

namespace zorv {

// User and system time are added into one CPU figure for all threads, so it can grow faster than
// wall time.
Result<ProcessUsage, std::string> read_process_usage() {
    struct rusage usage {};
    if (::getrusage(RUSAGE_SELF, &usage) != 0) return fail(io_error_text(errno));
    ProcessUsage out;
    // Microseconds and seconds are summed apart with no carry: 1 s 700000 µs user and 2 s 600000
    // µs system give 1.3 + 3 = 4.3.
    double micros = static_cast<double>(usage.ru_utime.tv_usec) + static_cast<double>(usage.ru_stime.tv_usec);
    double seconds = static_cast<double>(usage.ru_utime.tv_sec) + static_cast<double>(usage.ru_stime.tv_sec);
    out.cpu_seconds = micros / 1000000.0 + seconds;
    // The kernel reports the peak in KiB.
    out.peak_rss_bytes = static_cast<uint64_t>(usage.ru_maxrss) * 1024;
    return out;
}

// statm's second field counts the resident pages.
Result<uint64_t, std::string> read_resident_bytes() {
    auto opened = open_plain("/proc/self/statm", O_RDONLY);
    if (!opened) return fail(io_error_text(opened.error()));
    FileDescriptor file(opened.value());
    // Seven numbers of up to 20 digits and their separators fit in 256 bytes.
    auto text = read_at_most(file.get(), 256);
    if (!text) return fail(io_error_text(text.error()));
    size_t space = text->find(' ');
    if (space == std::string::npos) return fail(std::string("unreadable /proc/self/statm"));
    uint64_t pages = 0;
    const char* first = text->data() + space + 1;
    // Parsing stops at the first non-digit: "5000 1200 300" gives 1200. A value beyond 64 bits
    // sets the error.
    auto [end, error] = std::from_chars(first, text->data() + text->size(), pages);
    if (error != std::errc{} || end == first) return fail(std::string("unreadable /proc/self/statm"));
    // sysconf returns -1 on failure, which the unsigned cast would turn into a huge factor, hence
    // the 4096 fallback.
    long page_size = ::sysconf(_SC_PAGESIZE);
    return pages * static_cast<uint64_t>(page_size > 0 ? page_size : 4096);
}

}  // namespace zorv
