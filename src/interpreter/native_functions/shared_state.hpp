#pragma once
// The shared-state family: the process-wide key-value store of scripts and `channel`.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "builtins/capabilities.hpp"
#include "interpreter/environment.hpp"
#include "interpreter/native_functions/mod.hpp"
#include "support/result.hpp"

namespace zorv {

// A mutex that remembers a holder unwinding with it held; once poisoned it
// stays so, and every later locker fails instead of reading torn state.
struct PoisonableMutex {
    std::mutex mutex;
    std::atomic<bool> poisoned{false};
};

// Holds one lock; poisons its mutex when released by a thread that started
// unwinding after taking it.
class SharedStateGuard {
public:
    explicit SharedStateGuard(PoisonableMutex& part)
        : part_(&part), lock_(part.mutex), unwinding_at_lock_(std::uncaught_exceptions()) {}
    SharedStateGuard(SharedStateGuard&&) noexcept = default;
    SharedStateGuard& operator=(SharedStateGuard&&) noexcept = default;
    ~SharedStateGuard() {
        if (lock_.owns_lock() && std::uncaught_exceptions() > unwinding_at_lock_) part_->poisoned = true;
    }
    void unlock() { lock_.unlock(); }

private:
    PoisonableMutex* part_;
    std::unique_lock<std::mutex> lock_;
    int unwinding_at_lock_;
};

// "{op}: shared state lock poisoned" when the store's mutex is poisoned.
Result<SharedStateGuard, std::string> lock_shared_store(std::string_view op);
// The same for one entry's mutex; callers pass "shared_get.value" and the like.
Result<SharedStateGuard, std::string> lock_shared_state(PoisonableMutex& entry, std::string_view op);

// The debug text of an unexpected argument in an error message.
std::string value_debug_text(Value value);

// ---- parallel-map element jobs ---------------------------------------------------

// What every element job of one map starts from: the caller's mapper,
// environment and grants at the time of spawning.
struct ParallelMapJobContext {
    Value mapper;
    const Environment& environment;
    CapabilityFlags capabilities;
};

// What a job owns: its own copies, so later changes by the caller never reach it.
struct ParallelMapJob {
    Value mapper;
    Environment environment;
    CapabilityFlags capabilities;
    size_t index = 0;
    Value element;
};

// A job's index and its mapped value, or the mapper's error message.
struct MapJobOutcome {
    size_t index = 0;
    Result<Value, std::string> result;
};

// The body that maps one element; the compiled and async mappers bring their own.
using MapJobBody = std::function<MapJobOutcome(ParallelMapJob&)>;

struct MapJobState;

// Awaited for the job's outcome, or for the text of a job that failed
// (its body stopped by a fault, or the job was dropped before it ran).
class MapJobHandle {
public:
    explicit MapJobHandle(std::shared_ptr<MapJobState> state) : state_(std::move(state)) {}
    // Called once, on the job's thread or at once when already settled.
    void on_settled(std::function<void(const Result<MapJobOutcome, std::string>&)> callback) const;
    // Blocks this thread until the job settles; for callers off the runtime.
    Result<MapJobOutcome, std::string> wait() const;

private:
    std::shared_ptr<MapJobState> state_;
};

// Copies the context, takes the element and starts the body as a blocking
// job of the calling thread's runtime (the shared one when it has none).
MapJobHandle spawn_parallel_map_job(const ParallelMapJobContext& context, size_t index, Value element,
                                    MapJobBody body);

// Claims the names of this family; declines every other name.
NativeOutcome call_shared_state_native(NativeContext& context, std::string_view name, std::span<const Value> args);

}  // namespace zorv
