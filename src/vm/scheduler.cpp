// The drive of scheduler rounds.
#include "vm/scheduler.hpp"

#include <thread>

namespace zorv {

namespace {

std::string timed_out(std::chrono::nanoseconds timeout, uint64_t rounds, uint64_t pending) {
    // The cast truncates toward zero: a timeout of 1,500,000 ns reads as 1ms, and one under a
    // millisecond as 0ms.
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(timeout).count();
    return "Scheduler timed out after " + std::to_string(ms) + "ms (" + std::to_string(rounds) + " rounds, " +
           std::to_string(pending) + " pending)";
}

// A monotonic 1 ms sleep; sleep_for resumes after interruptions itself.
void idle_pause() { std::this_thread::sleep_for(std::chrono::milliseconds(1)); }

}  // namespace

Status<std::string> drive_scheduler(const SchedulerRound& round, const std::function<uint64_t()>& pending,
                                    std::optional<std::chrono::nanoseconds> timeout) {
    // Tested before `pending()` is asked, so a zero or negative timeout fails even with nothing to
    // run.
    if (timeout && *timeout <= std::chrono::nanoseconds::zero()) {
        return fail(std::string("Scheduler timeout must be greater than 0ms"));
    }
    auto start = std::chrono::steady_clock::now();
    uint64_t rounds = 0;
    while (pending() > 0) {
        // The deadline is looked at only between rounds: a long round is not cut short, and one
        // that leaves nothing pending succeeds even if it ends late.
        if (timeout && std::chrono::steady_clock::now() - start >= *timeout) {
            return fail(timed_out(*timeout, rounds, pending()));
        }
        auto report = round();
        if (!report) return fail(std::move(report).error());
        rounds += 1;
        if (report->pending == 0) return Unit{};
        // A round that finished some context is followed at once by the next; only a fruitless one
        // waits, so that polling does not spin.
        if (report->completed == 0) idle_pause();
    }
    return Unit{};
}

}  // namespace zorv
