#pragma once
// The cooperative scheduler's drive: rounds that resume every suspended
// context once, repeated until none is left or the deadline passes.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "support/result.hpp"

namespace zorv {

// What one round did: contexts that ran to their end, and those still
// suspended after it.
struct SchedulerRoundReport {
    uint64_t completed = 0;
    uint64_t pending = 0;
};

using SchedulerRound = std::function<Result<SchedulerRoundReport, std::string>()>;

// Runs rounds while `pending()` is above 0, sleeping 1 ms after a round
// that completed nothing; a round's error is passed through. With a
// timeout it fails with "Scheduler timed out after {ms}ms ({rounds}
// rounds, {pending} pending)" once that has passed, and at once for a zero
// timeout; without one it has no bound.
Status<std::string> drive_scheduler(const SchedulerRound& round, const std::function<uint64_t()>& pending,
                                    std::optional<std::chrono::nanoseconds> timeout);

}  // namespace zorv
