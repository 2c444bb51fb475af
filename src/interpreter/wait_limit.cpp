// The process-wide bound of blocking waits.
#include "interpreter/wait_limit.hpp"

#include <atomic>

namespace zorv {

namespace {

// Milliseconds, or -1 for no bound; atomic because task threads read it.
std::atomic<int64_t> limit_ms{-1};

}  // namespace

void set_wait_limit(std::optional<std::chrono::milliseconds> limit) {
    limit_ms.store(limit ? static_cast<int64_t>(limit->count()) : -1, std::memory_order_release);
}

std::optional<std::chrono::milliseconds> wait_limit() {
    int64_t ms = limit_ms.load(std::memory_order_acquire);
    if (ms < 0) return std::nullopt;
    return std::chrono::milliseconds(ms);
}

}  // namespace zorv
