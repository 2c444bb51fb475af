#pragma once
// Process-wide counters of one run and the report `zorv run --measurements`
// writes at its end. The counters are bumped from the runtimes on every
// call and return, so an add while no measurement is running costs one
// atomic read and a branch.
#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "support/result.hpp"

namespace zorv {

// The counters by index; times are nanoseconds of the monotonic clock.
enum class RuntimeCounter : uint8_t {
    SourceParseWallNs,
    BytecodeCompileWallNs,
    VmSetupWallNs,
    VmEntries,
    VmInclusiveWallNs,
    VmCallOpcodes,
    VmReturnOpcodes,
    VmNativeCallOpcodes,
    SchedulerRounds,
    VmClosuresCreated,
    VmCaptureCellsCreated,
    VmCaptureValueShallowBytes,
    VmGeneratorStatesCreated,
    VmGeneratorStateDrops,
    VmGeneratorStateShallowBytes,
    VmGeneratorResumeAttempts,
    TasksAdmitted,
    TasksAdmissionRejected,
    TasksStarted,
    TaskBodiesExited,
    TaskCompletionsPublished,
    TaskCancellationsPublished,
    TaskQueueWallNs,
    DetachedTasksObserved,
    PromisePolls,
    PromisePendingPolls,
    PromiseReadyPolls,
    JitCompileEntries,
    JitCompileInclusiveWallNs,
    JitCacheLookupHits,
    JitCacheLookupMisses,
    JitTypeGuardPasses,
    JitTypeGuardFailures,
};

inline constexpr size_t kRuntimeCounterCount = 33;

// `source_parse_wall_ns`, ... as the report spells them.
std::string_view runtime_counter_name(RuntimeCounter counter);

using RuntimeCounterValues = std::array<std::atomic<uint64_t>, kRuntimeCounterCount>;

namespace measurements_detail {
// The counters of the active measurements; null while none are active.
extern std::atomic<RuntimeCounterValues*> active_counters;
void saturating_add(std::atomic<uint64_t>& counter, uint64_t amount);
}  // namespace measurements_detail

// Adds `amount` to the counter, holding it at 2^64 - 1; ignored while the
// measurements are inactive.
inline void add_runtime_counter(RuntimeCounter counter, uint64_t amount = 1) {
    RuntimeCounterValues* counters = measurements_detail::active_counters.load(std::memory_order_acquire);
    if (counters == nullptr) return;
    measurements_detail::saturating_add((*counters)[static_cast<size_t>(counter)], amount);
}

inline bool runtime_measurements_active() {
    return measurements_detail::active_counters.load(std::memory_order_acquire) != nullptr;
}

// Nanoseconds from `start` to now: 0 when the clock reads earlier, held at
// 2^64 - 1 when larger.
uint64_t elapsed_ns_since(std::chrono::steady_clock::time_point start);

// The clock, read only while the measurements are active; hand the result
// to add_phase_elapsed.
inline std::optional<std::chrono::steady_clock::time_point> phase_start_if_measuring() {
    if (!runtime_measurements_active()) return std::nullopt;
    return std::chrono::steady_clock::now();
}
// Adds the time since `start` to bytecode_compile_wall_ns; nothing without a
// start or while inactive.
void add_phase_elapsed(std::optional<std::chrono::steady_clock::time_point> start);

// A measured phase bound to one counter: the clock is read at the start
// and the elapsed time added at the end of the scope, only while the
// measurements are active.
class PhaseTimer {
public:
    explicit PhaseTimer(RuntimeCounter counter) : counter_(counter), start_(phase_start_if_measuring()) {}
    ~PhaseTimer() {
        if (!start_) return;
        uint64_t elapsed = elapsed_ns_since(*start_);
        if (static_cast<size_t>(counter_) >= kRuntimeCounterCount) std::abort();
        add_runtime_counter(counter_, elapsed);
    }
    PhaseTimer(const PhaseTimer&) = delete;
    PhaseTimer& operator=(const PhaseTimer&) = delete;

private:
    RuntimeCounter counter_;
    std::optional<std::chrono::steady_clock::time_point> start_;
};

// What a JIT compilation entry records: one entry, and its inclusive time
// while the returned timer lives.
[[nodiscard]] inline PhaseTimer begin_jit_compile_entry() {
    add_runtime_counter(RuntimeCounter::JitCompileEntries);
    return PhaseTimer(RuntimeCounter::JitCompileInclusiveWallNs);
}

// A type check of compiled code: passed or failed.
inline void note_jit_type_guard(bool passed) {
    add_runtime_counter(passed ? RuntimeCounter::JitTypeGuardPasses : RuntimeCounter::JitTypeGuardFailures);
}

// The report file, created new at the start of a run.
struct MeasurementsFile {
    int fd = -1;
    std::string path;
};

// Creates the file for writing (mode 0600, never an existing one); the
// message carries the system's error.
Result<MeasurementsFile, std::string> create_measurements_file(const std::string& path);

// Without a path: nothing, and the measurements stay inactive. With one:
// creates the file (exit 5 on failure), then activates the counters. A
// second activation in one process is a driver fault and aborts.
std::optional<MeasurementsFile> start_runtime_measurements(const std::optional<std::string>& path);

// Activates the counters with no report file, for a reader in this process
// (`profile`); the one-activation rule above holds for it too.
void start_runtime_counters();
// A counter's value so far; 0 while the counters are inactive.
uint64_t runtime_counter_value(RuntimeCounter counter);

// Everything the report line is made of, read at the end of the run.
struct MeasurementsSnapshot {
    std::array<uint64_t, kRuntimeCounterCount> counters{};
    std::optional<double> cpu_seconds;
    std::optional<uint64_t> peak_rss_bytes;
    uint64_t wall_ns = 0;
};

// The report as one compact JSON line with its line end.
std::string runtime_measurements_json(const MeasurementsSnapshot& snapshot, std::string_view outcome);

// Takes the file out of the slot, writes the report with `outcome`
// ("success", "runtime_error", "internal_error", "compile_error") and closes
// it; exit 5 when it cannot be written. Nothing when the slot is empty.
void write_runtime_measurements(std::optional<MeasurementsFile>& slot, std::string_view outcome);

// Closes the file without a report (runs that write none).
void close_runtime_measurements(std::optional<MeasurementsFile>& slot);

}  // namespace zorv
