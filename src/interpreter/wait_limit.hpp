#pragma once
// How long one blocking wait of Zorv code (a channel send or receive) may
// last: the run's scheduler timeout, so that a wait nothing can end fails
// instead of hanging the process. One run per process, so it is
// process-wide; it is read by the script's thread and by every task thread.
#include <chrono>
#include <optional>

namespace zorv {

// Absent: waits are bounded only by cancellation.
void set_wait_limit(std::optional<std::chrono::milliseconds> limit);
std::optional<std::chrono::milliseconds> wait_limit();

}  // namespace zorv
