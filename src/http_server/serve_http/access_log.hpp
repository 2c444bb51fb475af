#pragma once
// The serve command's access log: one line on standard output per request.
#include <cstdint>
#include <string>

namespace zorv {

struct AccessLogEntry {
    uint64_t unix_seconds = 0;
    bool secure = false;
    std::string method;
    std::string target;  // as received, query included
    uint16_t status = 0;
    uint64_t bytes = 0;
    uint64_t elapsed_ms = 0;
};

// The line without its newline; the target is quoted with `"`, `\` and
// control bytes escaped, so a request cannot forge or break lines.
std::string access_log_line(const AccessLogEntry& entry);

// Writes the line whole and flushes, so a pipe sees it at once.
void write_access_log_line(const AccessLogEntry& entry);

// Writes text to standard output and flushes.
void write_stdout_now(const std::string& text);

}  // namespace zorv
