// Access-log lines. Concurrent workers write whole lines under one lock.
#include "http_server/serve_http/access_log.hpp"

#include <cstdio>
#include <mutex>

namespace zorv {

namespace {

// Formats access-log entries and writes text to standard output. write_access_log_line builds the
// line and passes it to write_stdout_now, whose lock covers both write and flush, so its callers
// must not already hold the lock.
std::mutex g_stdout_lock;

void append_escaped(std::string& out, const std::string& text) {
    static constexpr char kHex[] = "0123456789abcdef";
    for (char c : text) {
        // Unsigned, so that bytes of 128 and up pass through unchanged and do not count as below
        // 32.
        unsigned char byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out.push_back('\\');
            out.push_back(c);
        } else if (byte < 32 || byte == 127) {
            // A newline, byte 10, becomes the four characters \x0a.
            out += "\\x";
            out.push_back(kHex[byte >> 4]);
            out.push_back(kHex[byte & 15]);
        } else {
            out.push_back(c);
        }
    }
}

}  // namespace

std::string access_log_line(const AccessLogEntry& entry) {
    std::string line = "serve_access ts=" + std::to_string(entry.unix_seconds) +
                       " secure=" + (entry.secure ? "true" : "false") + " method=" + entry.method + " path=\"";
    append_escaped(line, entry.target);
    line += "\" status=" + std::to_string(entry.status) + " bytes=" + std::to_string(entry.bytes) +
            " elapsed_ms=" + std::to_string(entry.elapsed_ms);
    return line;
}

// The newline is joined on beforehand so that it goes out under the same lock as its line.
void write_access_log_line(const AccessLogEntry& entry) { write_stdout_now(access_log_line(entry) + "\n"); }

void write_stdout_now(const std::string& text) {
    std::lock_guard lock(g_stdout_lock);
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

}  // namespace zorv
