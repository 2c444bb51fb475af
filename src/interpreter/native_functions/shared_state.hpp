#pragma once
// The shared-state family: the process-wide key-value store of scripts and `channel`.
#include <atomic>
#include <mutex>
#include <span>
#include <string>
#include <string_view>

#include "interpreter/native_functions/mod.hpp"
#include "result.hpp"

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

// Claims the names of this family; declines every other name.
NativeOutcome call_shared_state_native(NativeContext& context, std::string_view name, std::span<const Value> args);

}  // namespace zorv
