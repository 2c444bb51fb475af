#pragma once
// The language server's main loop: one message read, handled and answered
// at a time, with cancellation, the request time-out and the debug log.
#include <cstdint>
#include <functional>
#include <string_view>

#include "source_tools/lsp_server/lsp_transport.hpp"

namespace zorv {

// Monotonic nanoseconds; tests inject their own.
using LspClock = std::function<uint64_t()>;

struct LspServerIo {
    LspByteSource input;
    LspByteSink output;
    std::function<void(std::string_view)> log;  // standard error
    LspClock clock;
};

// Serves until "exit", the end of input or a transport failure; 0 when a
// "shutdown" request came first, else 1.
int run_lsp_loop(LspServerIo io, uint64_t request_timeout_ms, bool deterministic_logs);

// The loop over standard input and output.
int run_lsp_server(uint64_t request_timeout_ms, bool deterministic_logs);

}  // namespace zorv
